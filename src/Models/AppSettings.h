#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tesmar {

// The user's settings: a plain value, with the JSON document it is stored as (one object, a member
// per setting). StoredSettings alone reads and writes the stored document; the running Tesmar
// follows it and hands the settings in force to those that need them.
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

    static bool isValidRetentionDays(qint64 days) { return days >= minimumRetentionDays && days <= longestRetentionDays; }

    // The names of the members whose values differ between two documents, in the document's order.
    static QStringList differingMembers(const AppSettings &a, const AppSettings &b);
    // `onto`, with the members `names` taken from `from`.
    static AppSettings withMembers(AppSettings onto, const AppSettings &from, const QStringList &names);
    // Every member's name.
    static QStringList memberNames();

    // The member that marks a first run's default retention with the history it stands for
    // (AppSettingsInspection::firstRunHistory).
    static constexpr const char *firstRunHistoryMember = "defaultRetentionForHistory";

    QJsonObject toJson() const;
    // Member by member: missing, malformed, out-of-range or too long members take their defaults,
    // and so does a ping target that can reach no internet host (a link-local address).
    // Each one that is there but cannot be used is noted in `fallbacks` with its reason, each one
    // that is not there in `absentMembers`, and both in `fallbackMembers` (when given).
    static AppSettings fromJson(const QJsonObject &object, std::vector<QString> *fallbacks = nullptr,
                                std::vector<QString> *fallbackMembers = nullptr,
                                std::vector<QString> *absentMembers = nullptr);
    // Unusable probe targets replaced by the defaults: an empty ping target, a single-label name
    // (neither a dot nor an IPv6 address) or a link-local IPv6 address (with its zone or without),
    // an HTTP target that does not begin with "http", an empty DNS target. fromJson() has already
    // put the default in place of a link-local ping target, and said why among its fallbacks.
    void correctTargets();

    // The health-check interval as it is applied.
    double effectiveHealthCheckInterval() const;

    bool isFinite() const;

    bool operator==(const AppSettings &) const = default;
};

} // namespace tesmar
