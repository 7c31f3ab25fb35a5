#pragma once

#include <QWidget>

#include "Views/Devices/DeviceDetailPresenter.h"

namespace tesmar {

class ThemedLabel;

// One label and value line of the network information card. The value can be selected and
// copied; the label cannot.
class DetailRow : public QWidget {
    Q_OBJECT

public:
    explicit DetailRow(const DeviceDetailModel::Row &row, QWidget *parent = nullptr);

    QString labelText() const;
    QString valueText() const;
    ThemedLabel *valueLabel() const { return value_; }

private:
    ThemedLabel *label_;
    ThemedLabel *value_;
};

} // namespace tesmar
