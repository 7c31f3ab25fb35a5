#include "Views/History/ConnectionHistoryPresenter.h"

#include "Utilities/DateFormatters.h"

namespace tesmar {

namespace {

using ConnectionEventType = ConnectionHistoryService::EventType;

std::optional<ConnectionEventType> wantedType(HistoryFilter filter)
{
    switch (filter) {
    case HistoryFilter::all:
        return std::nullopt;
    case HistoryFilter::connections:
        return ConnectionEventType::connected;
    case HistoryFilter::roaming:
        return ConnectionEventType::roamed;
    case HistoryFilter::disconnections:
        break;
    }
    return ConnectionEventType::disconnected;
}

bool contains(const std::optional<QString> &field, const QString &search)
{
    return field && field->contains(search, Qt::CaseInsensitive);
}

} // namespace

QString text(HistoryFilter filter)
{
    switch (filter) {
    case HistoryFilter::all:
        return QStringLiteral("All Events");
    case HistoryFilter::connections:
        return QStringLiteral("Connections");
    case HistoryFilter::roaming:
        return QStringLiteral("Roaming");
    case HistoryFilter::disconnections:
        break;
    }
    return QStringLiteral("Disconnections");
}

QString icon(HistoryFilter filter)
{
    switch (filter) {
    case HistoryFilter::all:
        return QStringLiteral("list.bullet");
    case HistoryFilter::connections:
        return QStringLiteral("wifi");
    case HistoryFilter::roaming:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case HistoryFilter::disconnections:
        break;
    }
    return QStringLiteral("wifi.slash");
}

std::vector<const ConnectionHistoryPresenter::Event *> ConnectionHistoryPresenter::filteredHistory(
    const std::vector<Event> &events, HistoryFilter filter, const QString &search)
{
    const std::optional<ConnectionEventType> type = wantedType(filter);
    std::vector<const Event *> kept;
    for (const Event &e : events) {
        if (type && e.eventType != *type)
            continue;
        // The search is taken as typed: only spaces is a search too.
        if (!search.isEmpty() && !contains(e.ssid, search) && !contains(e.bssid, search)
            && !text(e.eventType).contains(search, Qt::CaseInsensitive))
            continue;
        kept.push_back(&e);
    }
    return kept;
}

ConnectionHistoryModel ConnectionHistoryPresenter::present(
    const ConnectionHistoryService &service, HistoryFilter filter, const QString &search)
{
    ConnectionHistoryModel m;
    m.header = header(service);
    if (const auto &current = service.currentConnection())
        m.current = currentConnection(*current);
    else
        m.linkStatus = linkStatus(service.linkState());
    m.filter = filter;
    m.searchPlaceholder = QStringLiteral("Search...");
    m.clearToolTip = QStringLiteral("Clear History");
    for (const Event *e : filteredHistory(service.connectionHistory(), filter, search))
        m.rows.push_back(row(*e));
    m.empty = HistoryEmptyModel{QStringLiteral("clock.arrow.circlepath"), QStringLiteral("No connection history"),
        QStringLiteral("Connection events will appear here as they occur")};
    return m;
}

HistoryHeaderModel ConnectionHistoryPresenter::header(const ConnectionHistoryService &service)
{
    return HistoryHeaderModel{QStringLiteral("Connection History"), QStringLiteral("WiFi connection and roaming log"),
        {HistoryStatModel{QString::number(service.totalRoamEvents()), QStringLiteral("Roams")},
            HistoryStatModel{QString::number(service.totalDisconnections()), QStringLiteral("Disconnects")},
            HistoryStatModel{QString::number(service.uniqueNetworksConnected()), QStringLiteral("Networks")}}};
}

CurrentConnectionModel ConnectionHistoryPresenter::currentConnection(const Event &e)
{
    CurrentConnectionModel m;
    m.name = e.ssid.value_or(QStringLiteral("Unknown Network"));
    m.tag = QStringLiteral("Connected");
    if (e.channel && e.channelBand)
        m.details.push_back(QStringLiteral("Ch %1 \u2022 ").arg(*e.channel) + *e.channelBand);
    if (e.securityType)
        m.details.push_back(*e.securityType);
    if (e.signalStrength)
        m.details.push_back(QStringLiteral("%1 dBm").arg(*e.signalStrength));
    m.bssid = e.bssid;
    return m;
}

std::optional<HistoryLinkStatusModel> ConnectionHistoryPresenter::linkStatus(WiFiLinkState state)
{
    switch (state) {
    case WiFiLinkState::unread:
    case WiFiLinkState::connected:
        return std::nullopt;
    case WiFiLinkState::unavailable:
        return HistoryLinkStatusModel{QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Wi-Fi readings are not available, so no changes can be logged now.")};
    case WiFiLinkState::noInterface:
        return HistoryLinkStatusModel{QStringLiteral("wifi.slash"),
            QStringLiteral("This computer has no Wi-Fi interface. Changes are logged while it uses Wi-Fi.")};
    case WiFiLinkState::notConnected:
        return HistoryLinkStatusModel{QStringLiteral("wifi.slash"), QStringLiteral("Not connected to a Wi-Fi network.")};
    }
    return std::nullopt;
}

HistoryRowModel ConnectionHistoryPresenter::row(const Event &e)
{
    HistoryRowModel m;
    m.id = e.id;
    m.icon = Event::icon(e.eventType);
    m.color = NamedColor{Event::color(e.eventType), 1.0};
    m.title = text(e.eventType);
    if (e.ssid)
        m.network = QStringLiteral("\u2022 ") + *e.ssid;
    if (e.channel && e.channelBand)
        m.channelText = QStringLiteral("Ch %1 (").arg(*e.channel) + *e.channelBand + QStringLiteral(")");
    if (e.signalStrength)
        m.signalText = QStringLiteral("%1 dBm").arg(*e.signalStrength);
    m.details = e.details;
    m.time = DateFormatters::shortTime(e.timestamp);
    m.date = DateFormatters::shortDate(e.timestamp);
    return m;
}

} // namespace tesmar
