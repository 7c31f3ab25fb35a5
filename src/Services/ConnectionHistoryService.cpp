#include "Services/ConnectionHistoryService.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include "Platform/UserDefaults.h"
#include "Platform/WiFiSsid.h"
#include "Utilities/JsonFields.h"
#include "Utilities/Uuid.h"

namespace tesmar {

const QString ConnectionHistoryService::storageKey = QStringLiteral("ConnectionHistory");

namespace {

void log(const QString &line) { QTextStream(stdout) << "[ConnectionHistory] " << line << Qt::endl; }

// The stored times count from 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978'307'200.0;

UserDefaults defaultsFor(const QString &file) { return file.isEmpty() ? UserDefaults() : UserDefaults(file); }

std::optional<QString> ssidText(const std::optional<QByteArray> &ssid)
{
    if (!ssid)
        return std::nullopt;
    return WiFiSsid::displayText(*ssid);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Events

QString ConnectionHistoryService::ConnectionEvent::icon(EventType type)
{
    switch (type) {
    case EventType::connected:
        return QStringLiteral("wifi");
    case EventType::disconnected:
        return QStringLiteral("wifi.slash");
    case EventType::roamed:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case EventType::channelChanged:
        return QStringLiteral("antenna.radiowaves.left.and.right");
    case EventType::signalDegraded:
        return QStringLiteral("wifi.exclamationmark");
    case EventType::signalImproved:
        return QStringLiteral("wifi");
    }
    return QStringLiteral("wifi");
}

QString ConnectionHistoryService::ConnectionEvent::color(EventType type)
{
    switch (type) {
    case EventType::connected:
    case EventType::signalImproved:
        return QStringLiteral("StatusGood");
    case EventType::disconnected:
    case EventType::signalDegraded:
        return QStringLiteral("StatusBad");
    case EventType::roamed:
    case EventType::channelChanged:
        return QStringLiteral("StatusWarning");
    }
    return QStringLiteral("StatusWarning");
}

QJsonObject ConnectionHistoryService::ConnectionEvent::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("timestamp"), secondsSince1970(timestamp) - referenceDateOffset);
    o.insert(QStringLiteral("eventType"), text(eventType));
    json::putOptional(o, QStringLiteral("ssid"), ssid);
    json::putOptional(o, QStringLiteral("bssid"), bssid);
    json::putOptional(o, QStringLiteral("channel"), channel);
    json::putOptional(o, QStringLiteral("channelBand"), channelBand);
    json::putOptional(o, QStringLiteral("signalStrength"), signalStrength);
    json::putOptional(o, QStringLiteral("securityType"), securityType);
    json::putOptional(o, QStringLiteral("details"), details);
    return o;
}

std::optional<ConnectionHistoryService::ConnectionEvent> ConnectionHistoryService::ConnectionEvent::fromJson(
    const QJsonObject &o)
{
    ConnectionEvent e;
    double seconds = 0;
    QString type;
    if (!json::required(json::readUuid(o, QStringLiteral("id")), e.id)
        || !json::required(json::readDouble(o, QStringLiteral("timestamp")), seconds)
        || !json::required(json::readString(o, QStringLiteral("eventType")), type))
        return std::nullopt;
    const auto eventType = fromText<EventType>(type);
    if (!eventType)
        return std::nullopt;
    e.eventType = *eventType;
    e.timestamp = dateFromSecondsSince1970(seconds + referenceDateOffset);
    if (!json::optional(json::readString(o, QStringLiteral("ssid")), e.ssid)
        || !json::optional(json::readString(o, QStringLiteral("bssid")), e.bssid)
        || !json::optionalInt(json::readInteger(o, QStringLiteral("channel")), e.channel)
        || !json::optional(json::readString(o, QStringLiteral("channelBand")), e.channelBand)
        || !json::optionalInt(json::readInteger(o, QStringLiteral("signalStrength")), e.signalStrength)
        || !json::optional(json::readString(o, QStringLiteral("securityType")), e.securityType)
        || !json::optional(json::readString(o, QStringLiteral("details")), e.details))
        return std::nullopt;
    return e;
}

QByteArray ConnectionHistoryService::encodeHistory(const std::vector<ConnectionEvent> &events)
{
    QJsonArray array;
    for (const ConnectionEvent &e : events)
        array.append(e.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

ConnectionHistoryService::StoredHistory ConnectionHistoryService::decodeHistory(const QByteArray &data)
{
    StoredHistory out;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        out.readable = false;
        return out;
    }
    const QJsonArray array = document.array();
    out.events.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue &value : array) {
        std::optional<ConnectionEvent> event;
        if (value.isObject())
            event = ConnectionEvent::fromJson(value.toObject());
        if (event)
            out.events.push_back(std::move(*event));
        else
            ++out.skipped;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Service

ConnectionHistoryService::Config ConnectionHistoryService::Config::standard()
{
    Config c;
    c.readLink = [] { return Nl80211::readLink(); };
    return c;
}

ConnectionHistoryService::ConnectionHistoryService(QObject *parent)
    : ConnectionHistoryService(Config::standard(), SystemTimeProvider::shared(), parent)
{
}

ConnectionHistoryService::ConnectionHistoryService(Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), config_(std::move(config)), clock_(clock),
      poller_(this, config_.readLink, config_.pool,
          [this](const Nl80211::LinkQuery &reading) { applyReading(reading); })
{
    loadHistory();
    takeBaselineFromLog();
    // Clearing all data removes the stored log: the copy here goes too, or it would be written back.
    const QString file = defaultsFor(config_.userDefaultsFile).filePath();
    connect(&UserDefaultsRemovals::instance(), &UserDefaultsRemovals::removed, this,
        [this, file](const QString &removedFrom, const QString &key) {
            if (key != storageKey || removedFrom != file || connectionHistory_.empty())
                return;
            connectionHistory_.clear();
            unsaved_ = false;
            emit connectionHistoryChanged();
        });
}

ConnectionHistoryService::~ConnectionHistoryService() = default;

void ConnectionHistoryService::loadHistory()
{
    const std::optional<QByteArray> data = defaultsFor(config_.userDefaultsFile).data(storageKey);
    if (!data)
        return;
    StoredHistory stored = decodeHistory(*data);
    if (!stored.readable) {
        log(QStringLiteral("The stored history is not readable; the log starts empty"));
        return;
    }
    if (stored.skipped > 0)
        log(QStringLiteral("Skipped %1 unreadable stored event(s)").arg(stored.skipped));
    connectionHistory_ = std::move(stored.events);
}

void ConnectionHistoryService::takeBaselineFromLog()
{
    if (connectionHistory_.empty())
        return;
    const ConnectionEvent &newest = connectionHistory_.front();
    if (newest.eventType == EventType::disconnected)
        return;
    loggedSSID_ = newest.ssid;
    lastBSSID_ = newest.bssid;
    lastChannel_ = newest.channel;
}

void ConnectionHistoryService::start(double interval) { poller_.start(interval, 2.0); }

void ConnectionHistoryService::stop()
{
    poller_.stop();
    if (unsaved_)
        saveHistory();
}

void ConnectionHistoryService::checkCurrentConnection() { poller_.readNow(); }

ConnectionHistoryService::ConnectionEvent ConnectionHistoryService::makeEvent(EventType type) const
{
    ConnectionEvent e;
    e.id = newUuid();
    e.timestamp = clock_.now();
    e.eventType = type;
    return e;
}

void ConnectionHistoryService::applyReading(const Nl80211::LinkQuery &reading)
{
    const auto logDisconnection = [this] {
        logEvent(EventType::disconnected, lastSSID_ ? ssidText(lastSSID_) : loggedSSID_, lastBSSID_, lastChannel_,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };

    const WiFiLinkState state = wifiLinkStateOf(reading);
    if (state != linkState_) {
        linkState_ = state;
        emit linkStateChanged();
    }

    if (reading.error) {
        // A reading that failed says nothing about the link: no event, and the link seen last stays.
        if (!readingErrorLogged_) {
            log(QStringLiteral("Wi-Fi readings are not available: ") + *reading.error);
            readingErrorLogged_ = true;
        }
        return;
    }
    if (!reading.link) {
        // No Wi-Fi interface (any more): whatever was joined is left.
        if (lastSSID_ || loggedSSID_)
            logDisconnection();
        lastSSID_.reset();
        loggedSSID_.reset();
        lastBSSID_.reset();
        lastChannel_.reset();
        if (currentConnection_) {
            currentConnection_.reset();
            emit currentConnectionChanged();
        }
        return;
    }

    const WiFiLink &link = *reading.link;
    const bool associated = link.isAssociated();
    const std::optional<QByteArray> ssidBytes = associated ? link.ssid : std::nullopt;
    const std::optional<QString> ssid = ssidText(ssidBytes);
    const std::optional<QString> bssid = associated ? link.bssid : std::nullopt;
    const std::optional<int> channel = associated ? link.channel() : std::nullopt;
    const std::optional<int> rssi = associated ? link.signalDbm : std::nullopt;
    std::optional<QString> band;
    if (associated && link.band() != WiFiChannel::Band::unknown)
        band = text(link.band());
    std::optional<QString> security;
    if (associated && link.security)
        security = securityText(*link.security);

    const bool hadNetwork = lastSSID_ || loggedSSID_;
    const bool sameNetwork = ssidBytes && (lastSSID_ ? *lastSSID_ == *ssidBytes : loggedSSID_ == ssid);
    if (!hadNetwork && ssidBytes) {
        logEvent(EventType::connected, ssid, bssid, channel, band, rssi, security, std::nullopt);
    } else if (hadNetwork && !ssidBytes) {
        logDisconnection();
    } else if (hadNetwork && ssidBytes && !sameNetwork) {
        logDisconnection();
        logEvent(EventType::connected, ssid, bssid, channel, band, rssi, security, std::nullopt);
    } else if (lastBSSID_ && bssid && *bssid != *lastBSSID_) {
        logEvent(EventType::roamed, ssid, bssid, channel, band, rssi, security,
            QStringLiteral("From ") + formatBSSID(lastBSSID_) + QStringLiteral(" to ") + formatBSSID(bssid));
    } else if (lastChannel_ && channel && *channel != *lastChannel_) {
        logEvent(EventType::channelChanged, ssid, bssid, channel, band, rssi, std::nullopt,
            QStringLiteral("From channel %1 to %2").arg(*lastChannel_).arg(*channel));
    }

    std::optional<ConnectionEvent> current;
    if (ssid) {
        ConnectionEvent e = makeEvent(EventType::connected);
        e.ssid = ssid;
        e.bssid = bssid;
        e.channel = channel;
        e.channelBand = band;
        e.signalStrength = rssi;
        e.securityType = security;
        current = std::move(e);
    }
    if (current || currentConnection_) {
        currentConnection_ = std::move(current);
        emit currentConnectionChanged();
    }

    // On the same network a value that was not reported this time is unknown, not gone.
    if (sameNetwork) {
        if (bssid)
            lastBSSID_ = bssid;
        if (channel)
            lastChannel_ = channel;
    } else {
        lastBSSID_ = bssid;
        lastChannel_ = channel;
    }
    lastSSID_ = ssidBytes;
    loggedSSID_.reset();
}

void ConnectionHistoryService::logEvent(EventType type, const std::optional<QString> &ssid,
    const std::optional<QString> &bssid, const std::optional<int> &channel, const std::optional<QString> &channelBand,
    const std::optional<int> &signalStrength, const std::optional<QString> &securityType,
    const std::optional<QString> &details)
{
    ConnectionEvent e = makeEvent(type);
    e.ssid = ssid;
    e.bssid = bssid;
    e.channel = channel;
    e.channelBand = channelBand;
    e.signalStrength = signalStrength;
    e.securityType = securityType;
    e.details = details;
    connectionHistory_.insert(connectionHistory_.begin(), std::move(e));
    if (connectionHistory_.size() > maxHistorySize)
        connectionHistory_.resize(maxHistorySize);
    unsaved_ = true;
    saveHistory();
    emit connectionHistoryChanged();
}

bool ConnectionHistoryService::saveHistory()
{
    if (!defaultsFor(config_.userDefaultsFile).setData(storageKey, encodeHistory(connectionHistory_))) {
        log(QStringLiteral("The history could not be stored"));
        return false;
    }
    unsaved_ = false;
    return true;
}

void ConnectionHistoryService::clearHistory()
{
    connectionHistory_.clear();
    defaultsFor(config_.userDefaultsFile).remove(storageKey);
    unsaved_ = false;
    emit connectionHistoryChanged();
}

int ConnectionHistoryService::totalRoamEvents() const
{
    return static_cast<int>(std::count_if(connectionHistory_.begin(), connectionHistory_.end(),
        [](const ConnectionEvent &e) { return e.eventType == EventType::roamed; }));
}

int ConnectionHistoryService::totalDisconnections() const
{
    return static_cast<int>(std::count_if(connectionHistory_.begin(), connectionHistory_.end(),
        [](const ConnectionEvent &e) { return e.eventType == EventType::disconnected; }));
}

int ConnectionHistoryService::uniqueNetworksConnected() const
{
    std::set<QString> names;
    for (const ConnectionEvent &e : connectionHistory_) {
        if (e.ssid)
            names.insert(*e.ssid);
    }
    return static_cast<int>(names.size());
}

QString ConnectionHistoryService::formatBSSID(const std::optional<QString> &bssid)
{
    if (!bssid)
        return QStringLiteral("Unknown");
    return QStringLiteral("...") + bssid->right(5);
}

QString ConnectionHistoryService::securityText(WiFiSecurity::Mode mode)
{
    using M = WiFiSecurity::Mode;
    switch (mode) {
    case M::none:
        return QStringLiteral("Open");
    case M::wep:
        return QStringLiteral("WEP");
    case M::wpaPersonal:
    case M::wpaPersonalMixed:
        return QStringLiteral("WPA");
    case M::wpa2Personal:
        return QStringLiteral("WPA2");
    case M::personal:
    case M::wpa3Personal:
        return QStringLiteral("WPA3");
    case M::wpaEnterprise:
    case M::wpaEnterpriseMixed:
        return QStringLiteral("WPA Enterprise");
    case M::wpa2Enterprise:
        return QStringLiteral("WPA2 Enterprise");
    case M::enterprise:
    case M::wpa3Enterprise:
        return QStringLiteral("WPA3 Enterprise");
    case M::dynamicWEP:
    case M::wpa3Transition:
    case M::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

QString text(ConnectionHistoryService::EventType type)
{
    using T = ConnectionHistoryService::EventType;
    switch (type) {
    case T::connected:
        return QStringLiteral("Connected");
    case T::disconnected:
        return QStringLiteral("Disconnected");
    case T::roamed:
        return QStringLiteral("Roamed to AP");
    case T::channelChanged:
        return QStringLiteral("Channel Changed");
    case T::signalDegraded:
        return QStringLiteral("Signal Degraded");
    case T::signalImproved:
        return QStringLiteral("Signal Improved");
    }
    return QStringLiteral("Connected");
}

} // namespace tesmar
