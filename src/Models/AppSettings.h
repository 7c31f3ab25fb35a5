#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tesmar {

class UserDefaults;
struct AppSettingsInspection;
struct RetentionInForce;

// The user's settings: one JSON document stored under the user-defaults key "AppSettings".
// Each reader loads it when it needs it; the running Tesmar follows it (StoredSettings), so what
// another Tesmar of the user's or a hand edit stores is in force within seconds. Writers store
// only the members they change, onto the document as it is stored then.
struct AppSettings {
    double healthCheckInterval = 2.0;
    QString pingTarget = defaultPingTarget();
    QString httpTarget = defaultHttpTarget();
    QString dnsTarget = defaultDnsTarget();
    qint64 dropThresholdSeconds = 5;
    qint64 wifiDropThresholdSeconds = 3;
    qint64 dnsDropThresholdSeconds = 5;
    qint64 latencyThreshold = 120;
    qint64 latencyDipWindowSeconds = 10;
    qint64 packetLossThreshold = 3;
    qint64 packetLossDipWindowSeconds = 30;
    qint64 packetLossWindowSeconds = 30;
    qint64 httpTimeThreshold = 2000;
    qint64 httpDipWindowSeconds = 10;
    bool speedTestScheduleEnabled = false;
    qint64 speedTestIntervalMinutes = 30;
    bool speedTestAfterDegradation = false;
    QString speedTestDownloadURL = defaultSpeedTestDownloadURL();
    QString speedTestUploadURL = defaultSpeedTestUploadURL();
    qint64 dataRetentionDays = 7;
    bool analyticsEnabled = false;
    bool crashReportingEnabled = false;
    bool showDetailsInMenuBar = false;
    bool playNotificationSounds = true;
    bool showNotifications = true;
    bool notifyOnInternetDrop = true;
    bool notifyOnWiFiDrop = true;
    bool notifyOnDNSDrop = true;
    bool notifyOnConnectionRestored = true;
    bool notifyOnHighLatency = true;
    bool notifyOnPacketLoss = true;
    bool notifyOnSlowHTTP = false;
    bool notifyOnSpeedTestComplete = false;
    bool notifyOnSpeedDegradation = true;
    bool launchAtLogin = false;
    bool alertOnHighLatency = true;
    qint64 alertLatencyThreshold = 200;
    bool alertOnPacketLoss = true;
    qint64 alertPacketLossThreshold = 5;
    bool alertOnDisconnect = true;

    static constexpr const char *userDefaultsKey = "AppSettings";

    // The interval's range: a stored value outside it takes the default when the document is read,
    // and the interval is clamped to it where it is used.
    static constexpr double minimumHealthCheckInterval = 1.0;
    static constexpr double maximumHealthCheckInterval = 60.0;
    // The retentions the settings screens offer, and the longest a stored document may hold (ten
    // years); a stored retention outside 1 to longestRetentionDays is no choice and prunes nothing.
    static constexpr qint64 minimumRetentionDays = 1;
    static constexpr qint64 maximumRetentionDays = 90;
    static constexpr qint64 longestRetentionDays = 3650;

    // The longest texts a document may hold: host names (the DNS limit) and URLs. A longer text
    // takes the field's default.
    static constexpr qsizetype maximumHostLength = 253;
    static constexpr qsizetype maximumURLLength = 2048;

    static QString defaultPingTarget();
    static QString defaultHttpTarget();
    static QString defaultDnsTarget();
    static QString defaultSpeedTestDownloadURL();
    static QString defaultSpeedTestUploadURL();

    // The stored document, or the defaults when there is none. A member that is missing, has the
    // wrong type, lies outside its range or is too long takes its default; every other member keeps
    // its stored value. Unusable probe targets are replaced by the defaults. A document that cannot
    // be read at all, or a settings file that cannot be used, gives the defaults. Either is said in
    // the log once per stored document. Never writes.
    static AppSettings load();
    static AppSettings load(const UserDefaults &defaults);

    // What reading the stored document found (below).
    using Inspection = struct AppSettingsInspection;
    static Inspection inspect();
    static Inspection inspect(const UserDefaults &defaults);

    // Whether the stored retention is one the user chose: true with a valid stored value; false
    // when there is none (no settings file, an empty one, one without Tesmar's document, or a
    // document without a retention), when the settings file or the document cannot be read, or
    // when the stored retention was unusable: the default then only stands in for it. A new
    // store's first run stores its settings, so that its default becomes the choice in force for
    // the history it records (retentionInForce()).
    static bool storedRetentionIsUsable();
    static bool storedRetentionIsUsable(const UserDefaults &defaults);
    static bool isValidRetentionDays(qint64 days) { return days >= minimumRetentionDays && days <= longestRetentionDays; }

    // The names of the members whose values differ between two documents, in the document's order.
    static QStringList differingMembers(const AppSettings &a, const AppSettings &b);
    // `onto`, with the members `names` taken from `from`.
    static AppSettings withMembers(AppSettings onto, const AppSettings &from, const QStringList &names);
    // Every member's name.
    static QStringList memberNames();

    // Writes the members `names` of this document onto the settings as they are stored at this
    // moment, and nothing else: every other member stays as stored, also one this version does not
    // know. Settings that cannot be read, or none, count as the defaults without a retention, so
    // the retention is stored only when it is named; naming it makes it the user's choice (the mark
    // of a first run's default goes). A settings file of Tesmar's own that holds nothing usable is
    // replaced. Refuses (and returns false) when a number is not finite; when nothing is stored,
    // `problem` (when given) is told why (UserDefaults::setData).
    bool saveMembers(const QStringList &names, QString *problem = nullptr) const;
    bool saveMembers(const QStringList &names, UserDefaults &defaults, QString *problem = nullptr) const;
    // Every member (saveMembers(memberNames())).
    bool save(QString *problem = nullptr) const;
    bool save(UserDefaults &defaults, QString *problem = nullptr) const;
    // The settings of a new history's first run: every member, with the mark of the history they
    // are stored for (firstRunHistoryMember), so that their default retention is a choice for that
    // history alone (AppSettingsInspection::firstRunHistory).
    bool saveForNewHistory(qint64 historyMark, QString *problem = nullptr) const;
    bool saveForNewHistory(qint64 historyMark, UserDefaults &defaults, QString *problem = nullptr) const;
    // The member that marks a first run's default retention with the history it stands for.
    static constexpr const char *firstRunHistoryMember = "defaultRetentionForHistory";

    // The retention that prunes a history whose mark is `historyMark` (0: the history has none;
    // nothing while it is not known yet), as the stored settings `stored` give it.
    static RetentionInForce retentionInForce(const AppSettingsInspection &stored, std::optional<qint64> historyMark);

    // Removes the stored document, so the next load returns the defaults.
    static void reset();
    static void reset(UserDefaults &defaults);

    QJsonObject toJson() const;
    // Member by member: missing, malformed, out-of-range or too long members take their defaults.
    // Each one that is there but cannot be used is noted in `fallbacks` with its reason, each one
    // that is not there in `absentMembers`, and both in `fallbackMembers` (when given).
    static AppSettings fromJson(const QJsonObject &object, std::vector<QString> *fallbacks = nullptr,
                                std::vector<QString> *fallbackMembers = nullptr,
                                std::vector<QString> *absentMembers = nullptr);
    // The stored bytes to a document (defaults when the bytes are not a JSON object), targets corrected.
    static AppSettings decode(const QByteArray &bytes);

    // The health-check interval as it is applied.
    double effectiveHealthCheckInterval() const;

    bool isFinite() const;

    bool operator==(const AppSettings &) const = default;
};

// What reading the stored settings document found.
struct AppSettingsInspection {
    AppSettings settings;
    bool stored = false;   // there is a document, or a settings file that cannot be used
    bool readable = false; // it is a JSON object
    // The members stored with a value that cannot be used, each with the reason
    // ("dataRetentionDays (-3 is outside 1 to 3650)"); the members not stored at all; and the names
    // of both, every member that took its default.
    std::vector<QString> fallbacks;
    std::vector<QString> absentMembers;
    std::vector<QString> fallbackMembers;
    // The stored retention is the default a new history's first run stored, for the history of
    // this mark: a choice for that history alone. Nothing once a retention was stored otherwise (in
    // the settings window, or by hand: another value), and for settings stored before first runs
    // marked them, whose retention counts as chosen. A mark that is no positive whole number marks
    // no history (-1).
    std::optional<qint64> firstRunHistory;
    bool fellBack(const char *member) const;
    // The member is not stored: there is no document, or a readable one without it.
    bool isAbsent(const char *member) const;
    // See AppSettings::storedRetentionIsUsable().
    bool retentionIsUsable() const { return stored && readable && !fellBack("dataRetentionDays"); }
    bool operator==(const AppSettingsInspection &) const = default;
};

// The retention that prunes a history, and why there is none.
struct RetentionInForce {
    enum class Reason {
        chosen,          // a valid retention the user stored
        firstRunDefault, // the default a first run stored for this history (or one not known yet)
        noSettings,      // none stored: no settings file, an empty one, or one without Tesmar's settings
        unreadable,      // the settings file or document cannot be read
        notStored,       // a document without a retention
        notValid,        // a stored retention outside 1 to longestRetentionDays
        otherHistory,    // the default a first run stored for another history: this one came since
    };
    // Nothing: the history is kept until a retention is chosen.
    std::optional<qint64> days;
    Reason reason = Reason::noSettings;
    bool operator==(const RetentionInForce &) const = default;
};

} // namespace tesmar
