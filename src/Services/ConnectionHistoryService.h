#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/Nl80211.h"
#include "Services/WiFiLinkPoller.h"
#include "Services/WiFiLinkState.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"

class QThreadPool;

namespace tesmar {

// A log of the changes of this computer's Wi-Fi connection: joining a network, leaving it, moving
// to another access point of the same network, and a change of channel. While the History screen
// is shown the link is read (nl80211, on a worker pool) every interval and compared with the link
// seen at the previous check.
//
// Per check, first match wins:
//  - no name before, a name now: "Connected";
//  - a name before, none now (or no Wi-Fi interface any more): "Disconnected", with the previous
//    name, access point and channel;
//  - another name than before: "Disconnected" from the previous network, then "Connected" to the
//    new one (a change of network is not a roam);
//  - the same name and another access point than before: "Roamed to AP", with details
//    "From ...ee:ff to ...ee:01";
//  - the same access point on another channel: "Channel Changed", with details
//    "From channel 6 to 11".
// A value the reading does not have (an access point or channel the driver did not report) is
// unknown, not a change: it neither logs an event nor replaces what was seen before. A reading that
// failed altogether (nl80211 not usable) is no evidence either: the check logs nothing.
//
// The first check of a new service compares with the newest stored event, the last state the log
// knows: a network, access point and channel after "Connected", "Roamed to AP", "Channel Changed"
// (or a signal event), no network after "Disconnected", nothing when the log is empty. So opening
// the History screen again on the same network logs nothing, while a change since the log's last
// event is logged once.
//
// The log holds the newest event first, at most 500, and is kept in user defaults under
// "ConnectionHistory" as a JSON array of events (times as seconds since 1 January 2001). It is read
// element by element: an event that cannot be read is skipped (and logged), the others stay. The
// stored log is written when the log changes (an event, a clearing) and by saveHistory(); stop()
// writes it only when a change is not yet stored, so a log that was merely read is never rewritten.
//
// Lives on the main thread; every published change is made there.
class ConnectionHistoryService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<tesmar::ConnectionHistoryService::ConnectionEvent> connectionHistory READ
            connectionHistory NOTIFY connectionHistoryChanged)
    Q_PROPERTY(std::optional<tesmar::ConnectionHistoryService::ConnectionEvent> currentConnection READ
            currentConnection NOTIFY currentConnectionChanged)
    Q_PROPERTY(int totalRoamEvents READ totalRoamEvents NOTIFY connectionHistoryChanged)
    Q_PROPERTY(int totalDisconnections READ totalDisconnections NOTIFY connectionHistoryChanged)
    Q_PROPERTY(int uniqueNetworksConnected READ uniqueNetworksConnected NOTIFY connectionHistoryChanged)
    Q_PROPERTY(tesmar::WiFiLinkState linkState READ linkState NOTIFY linkStateChanged)

public:
    struct ConnectionEvent {
        enum class EventType { connected, disconnected, roamed, channelChanged, signalDegraded, signalImproved };

        QUuid id;
        Date timestamp;
        EventType eventType = EventType::connected;
        std::optional<QString> ssid;         // for display (see WiFiSsid)
        std::optional<QString> bssid;
        std::optional<int> channel;
        std::optional<QString> channelBand;  // "2.4 GHz", "5 GHz" or "6 GHz"
        std::optional<int> signalStrength;   // dBm
        std::optional<QString> securityType; // "Open", "WEP", "WPA", "WPA2", "WPA3", "WPA Enterprise", …
        std::optional<QString> details;

        static QString icon(EventType type);  // a symbol name
        static QString color(EventType type); // a catalogue colour name

        // The stored form: "id" (upper-case UUID), "timestamp" (seconds since 2001-01-01 UTC),
        // "eventType" (its text) and the optional members when present.
        QJsonObject toJson() const;
        // Absent when "id", "timestamp" or "eventType" is missing or unreadable, or when any member
        // has the wrong kind of value.
        static std::optional<ConnectionEvent> fromJson(const QJsonObject &object);

        bool operator==(const ConnectionEvent &) const = default;
    };
    using EventType = ConnectionEvent::EventType;

    struct Config {
        // One link reading (blocking, on `pool`). Default: Nl80211::readLink().
        std::function<Nl80211::LinkQuery()> readLink;
        QThreadPool *pool = nullptr; // the global pool when null
        QString userDefaultsFile;    // empty: the standard file

        static Config standard();
    };

    struct StoredHistory {
        std::vector<ConnectionEvent> events;
        int skipped = 0;       // elements that were not readable events
        bool readable = true;  // false when the value was not a JSON array at all
    };

    explicit ConnectionHistoryService(QObject *parent = nullptr);
    ConnectionHistoryService(Config config, TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);
    ~ConnectionHistoryService() override;

    // Checks at once, then every `interval` seconds (a running timer is restarted with the new
    // interval). Intervals are held to 0.1 s … 1 day; one that is not finite is 2 s.
    void start(double interval);
    // Stops the timer and stores the log if it holds a change not yet stored.
    void stop();
    bool isRunning() const { return poller_.isRunning(); }
    int intervalMs() const { return poller_.intervalMs(); }

    // Starts one reading unless one is under way (what each timer tick does).
    void checkCurrentConnection();
    // Compares one reading with the previous one (main thread). Public so tests can script readings.
    void applyReading(const Nl80211::LinkQuery &reading);

    // Empties the log and removes the stored value. The link seen last stays, so the next check
    // logs only a real change.
    void clearHistory();
    // Stores the log now. False when it could not be written.
    bool saveHistory();

    const std::vector<ConnectionEvent> &connectionHistory() const { return connectionHistory_; }
    const std::optional<ConnectionEvent> &currentConnection() const { return currentConnection_; }
    int totalRoamEvents() const;
    int totalDisconnections() const;
    int uniqueNetworksConnected() const;
    // What the last check found; `unread` before the first one.
    WiFiLinkState linkState() const { return linkState_; }

    static const QString storageKey; // "ConnectionHistory"
    static constexpr std::size_t maxHistorySize = 500;

    static QByteArray encodeHistory(const std::vector<ConnectionEvent> &events);
    static StoredHistory decodeHistory(const QByteArray &data);

    // "..." and the last five characters; "Unknown" for none.
    static QString formatBSSID(const std::optional<QString> &bssid);
    // The coarse security text of the log ("WPA2", "WPA Enterprise", …).
    static QString securityText(WiFiSecurity::Mode mode);

signals:
    void connectionHistoryChanged();
    void currentConnectionChanged();
    void linkStateChanged();

private:
    void loadHistory();
    void takeBaselineFromLog();
    void logEvent(EventType type, const std::optional<QString> &ssid, const std::optional<QString> &bssid,
        const std::optional<int> &channel, const std::optional<QString> &channelBand,
        const std::optional<int> &signalStrength, const std::optional<QString> &securityType,
        const std::optional<QString> &details);
    ConnectionEvent makeEvent(EventType type) const;

    Config config_;
    TimeProviding &clock_;
    WiFiLinkPoller poller_;
    bool unsaved_ = false;
    bool readingErrorLogged_ = false;

    std::vector<ConnectionEvent> connectionHistory_;
    std::optional<ConnectionEvent> currentConnection_;
    WiFiLinkState linkState_ = WiFiLinkState::unread;
    std::optional<QByteArray> lastSSID_; // raw bytes: two names that display alike may differ
    // The network of the newest stored event until the first check: only its display text is
    // stored, so it is compared as text.
    std::optional<QString> loggedSSID_;
    std::optional<QString> lastBSSID_;
    std::optional<int> lastChannel_;
};

QString text(ConnectionHistoryService::EventType type); // "Connected", "Disconnected", "Roamed to AP", …

template <> struct EnumCases<ConnectionHistoryService::EventType> {
    static constexpr std::array values{ConnectionHistoryService::EventType::connected,
        ConnectionHistoryService::EventType::disconnected, ConnectionHistoryService::EventType::roamed,
        ConnectionHistoryService::EventType::channelChanged, ConnectionHistoryService::EventType::signalDegraded,
        ConnectionHistoryService::EventType::signalImproved};
};

} // namespace tesmar
