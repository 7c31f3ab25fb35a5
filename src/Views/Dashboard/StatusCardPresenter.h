#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/AppSettings.h"
#include "Models/LinkWording.h"
#include "Models/NetworkMetric.h"
#include "State/AppState.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// What the overview's status card shows, worked out from the state without any widget: the title
// and sentence for the status, the card's gradient, the two figures, the expanded panel's items.
struct StatusCardModel {
    struct Figure {
        QString label; // "Latency", "Uptime"
        QString value;
        bool operator==(const Figure &) const = default;
    };
    struct DetailItem {
        QString icon;
        QString label;
        QString value;
        bool operator==(const DetailItem &) const = default;
    };

    // The status shown: the graded one, made to agree with the problem under way; unknown while
    // monitoring is paused.
    AppState::NetworkStatus status = AppState::NetworkStatus::unknown;
    QString title;
    QString subtitle;
    ColorGradient gradient;
    std::optional<QString> networkName; // the Wi-Fi line, only with a network name
    std::vector<Figure> figures;         // Latency and Uptime, only with a latest sample
    bool detailsShown = false;
    QString toggleText;   // "More" / "Less"
    QString toggleSymbol; // "chevron.down" / "chevron.up"
    // The expanded panel, only with a latest sample: the four probes, then the addresses.
    std::vector<DetailItem> probes;
    std::vector<DetailItem> addresses;
    std::optional<QString> note;

    bool operator==(const StatusCardModel &) const = default;
};

class StatusCardPresenter {
public:
    struct Input {
        AppState::NetworkStatus status = AppState::NetworkStatus::unknown; // as graded
        std::optional<NetworkMetric> latestMetric;
        // Oldest first; the card reads the newest uptimeSampleCount only (inputFrom() copies no more).
        std::vector<NetworkMetric> recentMetrics;
        AppSettings settings;
        std::optional<NetworkEvent> problem; // the worst event under way (CurrentProblem)
        bool isMonitoring = true;
        LinkWording::Link link = LinkWording::Link::unknown;
    };

    StatusCardPresenter() = delete;

    static Input inputFrom(const AppState &state);
    // `now` names the last check while monitoring is paused.
    static StatusCardModel present(const Input &input, bool showDetails, Date now);

    // "All Systems Nominal", "Performance Degraded", "Connection Lost", "Analyzing Network...".
    // A poor connection that still answers is degraded: "Connection Lost" only when the latest
    // sample shows it lost (connectionLost).
    // With a drop under way the connection is lost, whatever the newest sample says.
    static QString statusTitle(AppState::NetworkStatus status, const std::optional<NetworkMetric> &latest = std::nullopt,
        const std::optional<NetworkEvent> &problem = std::nullopt);
    // One sentence for the status, naming the figure that passes the user's threshold. A poor
    // connection that still answers gets the degraded sentences (what is slow). The router is
    // spoken of in the link's words. With a problem under way that the newest sample does not
    // show, the sentence names that problem.
    static QString statusSubtitle(AppState::NetworkStatus status, const std::optional<NetworkMetric> &latest,
        const AppSettings &settings, LinkWording::Link link, const std::optional<NetworkEvent> &problem = std::nullopt);
    // Whether a poor or offline status means the connection is lost: the internet or the local
    // network did not answer (no sample: lost). A link without a gateway (point-to-point) has no
    // gateway to fail; with no default route at all the local network counts as not answering.
    static bool connectionLost(const std::optional<NetworkMetric> &latest);
    // The share of the newest 100 samples with the internet reachable, "97%"; "—" without samples.
    static QString uptimeString(const std::vector<NetworkMetric> &recentMetrics);
    // Green for a good connection, amber when degraded, red when lost, the hero gradient while unknown.
    static ColorGradient statusGradient(AppState::NetworkStatus status);

    static constexpr std::size_t uptimeSampleCount = 100;
    // What the details panel says about Wi-Fi readings on this system.
    static QString wifiDetailsNote();
};

} // namespace tesmar
