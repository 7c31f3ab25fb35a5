#pragma once

#include <QWidget>

#include "State/AppState.h"
#include "Views/Components/StatusBadgeAppearance.h"

namespace tesmar {

// The compact tinted badge with the status icon and word (the dashboard's title bar shows it).
class StatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit StatusBadge(AppState::NetworkStatus status, bool showIcon = true, QWidget *parent = nullptr);

    void setStatus(AppState::NetworkStatus status);
    AppState::NetworkStatus status() const { return status_; }
    StatusBadgeAppearance appearance() const { return StatusBadgeAppearance::forStatus(status_, showIcon_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState::NetworkStatus status_;
    bool showIcon_;
};

} // namespace tesmar
