#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/LinkWording.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "State/AppState.h"
#include "Utilities/Date.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/HistoryNoticePresenter.h"

namespace tesmar {

// What the quick-status popover shows, worked out from the application state without any widget:
// the texts, which blocks are present, the colour roles and the symbol names. QuickStatusView only
// renders it.
struct QuickStatusModel {
    struct Tile {
        QString label;
        QString value;
        NamedColor color;
        bool operator==(const Tile &) const = default;
    };

    struct DetailRow {
        QString label;
        QString value;
        std::optional<QString> icon;
        bool operator==(const DetailRow &) const = default;
    };

    struct EventCard {
        QString title;    // the event type in the words of its link, e.g. "Latency Dip"
        QString icon;     // the event type's symbol, likewise
        QString timeText; // "5m ago"
        NamedColor color; // the severity's colour
        bool ongoing = false;
        bool operator==(const EventCard &) const = default;
    };

    QString timeText; // the header clock, "HH:mm"

    // The status shown: the graded one, made to agree with the problem under way; unknown while
    // monitoring is paused.
    AppState::NetworkStatus status = AppState::NetworkStatus::unknown;
    QString statusText;                    // "Good"; "Monitoring Paused" while paused
    std::optional<QString> statusSubtitle; // the sample's description; the last check while paused

    bool checking = true;    // no sample yet: a spinner and "Checking network..."
    std::vector<Tile> tiles; // Latency, Packet Loss, HTTP; empty while checking
    bool detailsShown = false;
    QString detailsToggleText;   // "Show details" / "Hide details"; empty while checking
    QString detailsToggleSymbol; // "chevron.down" / "chevron.up"
    std::vector<DetailRow> details; // only while the details are shown

    std::optional<EventCard> event; // the problem under way, else the newest event

    std::optional<HistoryNoticeModel> historyNotice; // while the history is not being saved

    bool speedTestEnabled = true;
    bool speedTestSpinner = false;
    NamedColor speedTestColor;

    bool operator==(const QuickStatusModel &) const = default;
};

class QuickStatusPresenter {
public:
    // A snapshot of the state the popover reads.
    struct Input {
        AppState::NetworkStatus status = AppState::NetworkStatus::unknown; // as graded
        std::optional<NetworkMetric> latestMetric;
        std::optional<NetworkEvent> newestEvent;
        std::optional<NetworkEvent> problem; // the worst event under way (CurrentProblem)
        bool isSpeedTestRunning = false;
        StoreWriter::Status store = StoreWriter::Status::fine();
        bool isMonitoring = true;
        std::optional<Date> lastCheck; // when the newest sample was taken, this run's or a stored one
        LinkWording::Link link = LinkWording::Link::unknown; // in use: the live status speaks of it
        // The links the newest event and the problem happened on (AppState::eventLinks()): the
        // event card and the tool tip speak of them.
        LinkWording::Link newestEventLink = LinkWording::Link::unknown;
        LinkWording::Link problemLink = LinkWording::Link::unknown;
    };

    // What the tray item says: the status its symbol stands for, the description that screen
    // readers read, and the tool tip.
    struct TrayStatus {
        AppState::NetworkStatus status = AppState::NetworkStatus::unknown;
        QString description; // "Good", "Monitoring Paused"
        QString toolTip;     // "Tesmar: Good\nLatency 16 ms · Packet loss 0.0%"
        bool operator==(const TrayStatus &) const = default;
    };

    QuickStatusPresenter() = delete;

    static Input inputFrom(const AppState &state);
    static QuickStatusModel present(const Input &input, bool showDetails, Date now);
    static TrayStatus trayStatus(const Input &input, Date now);
    // The status shown for the input: unknown while paused, else the graded one made to agree with
    // the problem under way.
    static AppState::NetworkStatus shownStatus(const Input &input);

    // The popover's own colour rules (fixed thresholds, each bound exclusive). An absent or
    // unreadable figure is drawn in the secondary text colour.
    static NamedColor latencyColor(std::optional<double> ms);  // good < 50, warning < 120, else bad
    static NamedColor packetLossColor(double percent);         // good at 0, warning < 3, else bad
    static NamedColor httpColor(std::optional<double> ms);     // good < 500, warning < 2000, else bad

    static constexpr double latencyGoodBelowMs = 50;
    static constexpr double latencyWarningBelowMs = 120;
    static constexpr double packetLossWarningBelowPercent = 3;
    static constexpr double httpGoodBelowMs = 500;
    static constexpr double httpWarningBelowMs = 2000;
};

} // namespace tesmar
