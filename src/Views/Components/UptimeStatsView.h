#pragma once

#include <vector>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Views/Components/PlainCard.h"
#include "Views/Components/UptimeStatsPresenter.h"

class QTimer;
class QVariantAnimation;

namespace tesmar {

class Divider;
class ProgressRing;
class ThemedLabel;

// The uptime card: a ring that springs to the uptime percentage 0.2 s after the card comes on
// screen, the percentage in its centre, three stat rows and, when both check times are known, a
// footer with the time monitoring began and the time of the last check. New statistics change the
// texts, colours and footer at once; the arc keeps the length it sprang to until the card comes on
// screen again. The last check's age is told afresh while the card is on screen, also when no new
// statistics come (monitoring paused).
class UptimeStatsView : public PlainCard {
    Q_OBJECT

public:
    explicit UptimeStatsView(
        DatabaseService::UptimeStats stats, TimeProviding &clock = SystemTimeProvider::shared(), QWidget *parent = nullptr);

    void setStats(DatabaseService::UptimeStats stats);
    UptimeStatsPresenter presenter() const { return UptimeStatsPresenter(stats_); }

    double animatedUptime() const { return animatedUptime_; }
    // Whether the arc is still on its way to the percentage: springing, or about to once the card
    // has been on screen for the appear delay.
    bool isSweeping() const;
    const ProgressRing *ring() const { return ring_; }
    // For tests of the wiring.
    std::vector<std::pair<QString, QString>> rowTexts() const;
    bool showsFooter() const;
    std::pair<QString, QString> footerTexts() const;
    // Retells the last check's age while the card is on screen.
    QTimer *ageTimer() const { return ageTimer_; }

    static constexpr int appearDelayMs = 200;
    // Ages are told in whole minutes at their finest: a few seconds late at most. An unchanged
    // text is not drawn again.
    static constexpr int ageRefreshMs = 5'000;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void apply();

    DatabaseService::UptimeStats stats_;
    TimeProviding &clock_;
    double animatedUptime_ = 0;
    ProgressRing *ring_;
    std::vector<std::pair<ThemedLabel *, ThemedLabel *>> rows_;
    Divider *divider_;
    QWidget *footer_;
    ThemedLabel *since_;
    ThemedLabel *lastCheck_;
    QTimer *appear_;
    QVariantAnimation *sweep_;
    QTimer *ageTimer_;
};

} // namespace tesmar
