#pragma once

#include <QWidget>

#include "Views/Devices/DeviceDetailPresenter.h"

namespace tesmar {

// One open port in the ports grid: the number in bold monospaced digits over the service name,
// on a faint purple tile.
class PortBadge : public QWidget {
    Q_OBJECT

public:
    explicit PortBadge(DeviceDetailModel::Port port, QWidget *parent = nullptr);

    const DeviceDetailModel::Port &port() const { return port_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int minimumWidth = 90;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DeviceDetailModel::Port port_;
};

} // namespace tesmar
