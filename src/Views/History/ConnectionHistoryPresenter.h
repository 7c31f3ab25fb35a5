#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "Services/ConnectionHistoryService.h"
#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The filter chips of the History screen, in their order.
enum class HistoryFilter { all, connections, roaming, disconnections };

QString text(HistoryFilter filter); // "All Events", "Connections", "Roaming", "Disconnections"
QString icon(HistoryFilter filter); // "list.bullet", "wifi", "arrow.triangle.2.circlepath", "wifi.slash"

template <> struct EnumCases<HistoryFilter> {
    static constexpr std::array values{
        HistoryFilter::all, HistoryFilter::connections, HistoryFilter::roaming, HistoryFilter::disconnections};
};

struct HistoryStatModel {
    QString value; // "3"
    QString label; // "Roams", "Disconnects", "Networks"
    bool operator==(const HistoryStatModel &) const = default;
};

struct HistoryHeaderModel {
    QString title;    // "Connection History"
    QString subtitle; // "WiFi connection and roaming log"
    std::array<HistoryStatModel, 3> stats;
    bool operator==(const HistoryHeaderModel &) const = default;
};

// The card of the connection seen at the last check.
struct CurrentConnectionModel {
    QString name;                 // the network, or "Unknown Network"
    QString tag;                  // "Connected"
    std::vector<QString> details; // "Ch 36 • 5 GHz", "WPA2", "-60 dBm": those present
    std::optional<QString> bssid;
    bool operator==(const CurrentConnectionModel &) const = default;
};

// In place of the card when there is no connection: why, in one line.
struct HistoryLinkStatusModel {
    QString icon;
    QString text;
    bool operator==(const HistoryLinkStatusModel &) const = default;
};

struct HistoryRowModel {
    QUuid id;
    QString icon;                       // the event type's symbol
    NamedColor color;                   // the event type's colour
    QString title;                      // "Roamed to AP"
    std::optional<QString> network;     // "• Home"
    std::optional<QString> channelText; // "Ch 36 (5 GHz)"
    std::optional<QString> signalText;  // "-60 dBm"
    std::optional<QString> details;
    QString time; // "07:05"
    QString date; // "Jun 9"
    bool operator==(const HistoryRowModel &) const = default;
};

struct HistoryEmptyModel {
    QString icon;   // "clock.arrow.circlepath"
    QString title;  // "No connection history"
    QString detail; // "Connection events will appear here as they occur"
    bool operator==(const HistoryEmptyModel &) const = default;
};

struct ConnectionHistoryModel {
    HistoryHeaderModel header;
    std::optional<CurrentConnectionModel> current;
    std::optional<HistoryLinkStatusModel> linkStatus; // only without a current connection
    HistoryFilter filter = HistoryFilter::all;
    QString searchPlaceholder; // "Search..."
    QString clearToolTip;      // "Clear History"
    std::vector<HistoryRowModel> rows; // the filtered log, newest first
    HistoryEmptyModel empty;
    bool operator==(const ConnectionHistoryModel &) const = default;
};

// The History screen's texts from its service, its filter and its search.
class ConnectionHistoryPresenter {
public:
    using Event = ConnectionHistoryService::ConnectionEvent;

    ConnectionHistoryPresenter() = delete;

    static ConnectionHistoryModel present(
        const ConnectionHistoryService &service, HistoryFilter filter, const QString &search);

    // The events the list shows: those of the filter's type (all for "All Events") whose network
    // name, BSSID or type text contains the search, ignoring case; an empty search keeps all.
    // The stored order (newest first) is kept.
    static std::vector<const Event *> filteredHistory(
        const std::vector<Event> &events, HistoryFilter filter, const QString &search);

    static HistoryHeaderModel header(const ConnectionHistoryService &service);
    static CurrentConnectionModel currentConnection(const Event &event);
    static std::optional<HistoryLinkStatusModel> linkStatus(WiFiLinkState state);
    static HistoryRowModel row(const Event &event);
};

} // namespace tesmar
