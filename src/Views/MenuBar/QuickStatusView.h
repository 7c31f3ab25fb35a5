#pragma once

#include <QPointer>
#include <QWidget>

#include "Views/MenuBar/QuickStatusPresenter.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tesmar {

class AnimatedStatusIcon;
class HistoryNoticeView;
class LoadingIndicator;
class ThemedLabel;
class TimeProviding;

// The popover that drops down from the tray icon: the graded status, three live figures of the
// newest sample with optional details, the newest event, and four shortcuts (open the dashboard,
// run a speed test, open the settings, quit). It follows every published change of the state; the
// presenter decides the texts and colours, this widget only draws them.
class QuickStatusView : public QWidget {
    Q_OBJECT
public:
    QuickStatusView(AppState &state, TimeProviding &clock, QWidget *parent = nullptr);
    ~QuickStatusView() override;

    const QuickStatusModel &model() const { return model_; }
    bool detailsShown() const { return showDetails_; }
    void setDetailsShown(bool shown);

    // Renders the state as it is now.
    void refresh();

    // The popover's content size.
    static constexpr int preferredWidth = 340;
    static constexpr int preferredHeight = 420;

signals:
    void openDashboardRequested();
    void openSettingsRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void render(const QuickStatusModel &model);
    void scheduleRefresh();

    AppState &state_;
    TimeProviding &clock_;
    QuickStatusModel model_;
    bool showDetails_ = false;
    bool refreshQueued_ = false;
    bool built_ = false;

    // Header
    ThemedLabel *timeLabel_ = nullptr;
    // Status card
    AnimatedStatusIcon *statusIcon_ = nullptr;
    ThemedLabel *statusLabel_ = nullptr;
    ThemedLabel *subtitleLabel_ = nullptr;
    // While the history is not being saved
    HistoryNoticeView *historyNotice_ = nullptr;
    // Metrics
    QWidget *checkingRow_ = nullptr;
    QWidget *tileCard_ = nullptr;
    std::vector<ThemedLabel *> tileValues_;
    std::vector<ThemedLabel *> tileLabels_;
    QAbstractButton *detailsToggle_ = nullptr;
    QWidget *detailsPanel_ = nullptr;
    QVBoxLayout *detailsLayout_ = nullptr;
    // Event
    QWidget *eventCard_ = nullptr;
    QWidget *eventIcon_ = nullptr;
    ThemedLabel *eventTitle_ = nullptr;
    ThemedLabel *eventTime_ = nullptr;
    QWidget *ongoingChip_ = nullptr;
    // Actions
    QAbstractButton *openDashboardButton_ = nullptr;
    QAbstractButton *speedTestButton_ = nullptr;
    QAbstractButton *settingsButton_ = nullptr;
    QAbstractButton *quitButton_ = nullptr;
};

} // namespace tesmar
