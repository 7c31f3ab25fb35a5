#pragma once

#include <QWidget>

#include "Views/Dashboard/DashboardPresenter.h"

class QAbstractButton;

namespace tesmar {

class StatusBadge;
class ThemedLabel;

// The band over the dashboard's content, on the hero gradient: the selected tab's title with the
// time of the newest sample, the status badge, and the export and settings buttons.
class DashboardTitleBar : public QWidget {
    Q_OBJECT

public:
    explicit DashboardTitleBar(QWidget *parent = nullptr);

    void render(const DashboardFrameModel &model);

    QString titleText() const;
    // Empty while the line is hidden.
    QString lastUpdatedText() const;
    bool showsLastUpdated() const;
    StatusBadge *badge() const { return badge_; }
    QAbstractButton *exportButton() const { return export_; }
    QAbstractButton *settingsButton() const { return settings_; }

signals:
    void exportRequested();
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedLabel *title_;
    ThemedLabel *lastUpdated_;
    StatusBadge *badge_;
    QAbstractButton *export_;
    QAbstractButton *settings_;
};

} // namespace tesmar
