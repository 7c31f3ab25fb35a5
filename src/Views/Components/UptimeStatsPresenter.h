#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Services/DatabaseService.h"
#include "Utilities/Date.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// What the uptime card shows: the percentage in the ring's centre, the ring's colours by band, the
// three stat rows and, when both check times are known, the footer texts.
class UptimeStatsPresenter {
public:
    struct Row {
        QString icon;
        QString label;
        QString value;
        NamedColor color; // tints the icon only
        bool operator==(const Row &) const = default;
    };

    struct Footer {
        QString monitoringSince; // the first check, medium date and time
        QString lastCheck;       // the last check, relative to now
        bool operator==(const Footer &) const = default;
    };

    explicit UptimeStatsPresenter(DatabaseService::UptimeStats stats) : stats_(std::move(stats)) {}

    // "99.5%".
    QString centreText() const { return stats_.uptimeFormatted(); }
    // 99–100: good to good at 80 %; 95–99: good at 80 % to warning; 90–95: warning to warning at
    // 80 %; anything else (below 90, above 100, not a number): bad to bad at 80 %.
    static ColorGradient gradient(double uptimePercentage);
    ColorGradient gradient() const { return gradient(stats_.uptimePercentage); }
    // Connected Checks, Current Uptime, Longest Uptime.
    std::vector<Row> rows() const;
    // Present only when both the first and the last check time are known.
    std::optional<Footer> footer(Date now) const;

    // The share of the ring drawn for an animated percentage (0…1).
    static double ringFraction(double animatedPercentage);
    double targetPercentage() const { return stats_.uptimePercentage; }

    const DatabaseService::UptimeStats &stats() const { return stats_; }

    static constexpr int ringDiameter = 80;
    static constexpr double ringLineWidth = 8;

private:
    DatabaseService::UptimeStats stats_;
};

} // namespace tesmar
