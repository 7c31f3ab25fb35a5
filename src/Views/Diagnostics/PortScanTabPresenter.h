#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Services/NetworkDiagnosticsService.h"

namespace tesmar {

// What the Port Scanner tab reads of the service.
struct PortScanState {
    QString host; // the host the current or last scan measured
    bool running = false;
    double progress = 0;
    QList<NetworkDiagnosticsService::PortScanResult> results;
    std::optional<QString> error;

    static PortScanState of(const NetworkDiagnosticsService &service);
    bool operator==(const PortScanState &) const = default;
};

// The custom ports field, read.
struct ParsedPorts {
    // Absent for an empty field (the service's default list); otherwise the ports in the order
    // typed, repeats kept, possibly none.
    std::optional<QList<qint64>> ports;
    // Numbers that are no port (outside 1–65535), in the order typed: left out of `ports`.
    QList<qint64> ignored;
    // Pieces that are not a number at all ("1-200", "abc", "8 0"), trimmed, in the order typed:
    // left out of `ports` too. Blank pieces are no entry and are not listed.
    QStringList notNumbers;
    bool operator==(const ParsedPorts &) const = default;
};

struct OpenPortRowModel {
    QUuid id;
    QString port;                        // "443"
    QString service;                     // "HTTPS"
    std::optional<QString> responseTime; // "12.3 ms"
    bool operator==(const OpenPortRowModel &) const = default;
};

struct PortScanTabModel {
    bool running = false;
    QString buttonText; // "Scan" / "Cancel"
    QString buttonIcon; // "play.fill"; empty for Cancel
    bool primaryButton = true;
    bool showsProgress = false;
    double progress = 0;  // 0 to 1
    QString progressText; // "Scanning ports... 45%"
    // What of the field is left out of a scan: "Ignored 1-200, abc: not port numbers" and
    // "Ignored 70000: ports run from 1 to 65535", one line each.
    std::optional<QString> ignoredText;
    std::optional<QString> errorText;

    bool showsResults = false;
    QString resultsCaption; // "Results for example.com"
    QString openCount;      // "2"
    std::vector<OpenPortRowModel> openRows;
    bool showsNoOpenPorts = false; // "No open ports found"
    QString closedCount;
    QStringList closedPorts; // one chip each, in list order

    bool operator==(const PortScanTabModel &) const = default;
};

class PortScanTabPresenter {
public:
    PortScanTabPresenter() = delete;

    // `customPorts` is the text of the custom ports field as it stands. `nothingToScan`: Scan was
    // clicked while the field held no port, so no scan started; said where a failed scan is.
    static PortScanTabModel present(const PortScanState &state, const QString &customPorts, bool nothingToScan = false);

    // The field split at commas; each piece trimmed of spaces and tabs and read as a decimal
    // integer with an optional sign. Pieces that are not such a number go to `notNumbers`; numbers
    // that are no port go to `ignored`; both are left out of `ports`.
    static ParsedPorts parsePorts(const QString &text);
    // Whether the field names ports but none of them can be scanned (an empty field scans the
    // common ports).
    static bool leavesNothingToScan(const ParsedPorts &parsed) { return parsed.ports && parsed.ports->isEmpty(); }
    static QString nothingToScanText();
    // The whole percent of a fraction, the fraction dropped (0.999 gives 99), within 0–100.
    static int progressPercent(double progress);
};

} // namespace tesmar
