#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tesmar {

class UserDefaults;

// The user's settings: one JSON document stored under the user-defaults key "AppSettings".
// Each reader loads it when it needs it; there is no change notification.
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

    // The ranges the settings screens offer; values outside them are clamped where they are used.
    static constexpr double minimumHealthCheckInterval = 1.0;
    static constexpr double maximumHealthCheckInterval = 60.0;
    static constexpr qint64 minimumRetentionDays = 1;
    static constexpr qint64 maximumRetentionDays = 90;

    static QString defaultPingTarget();
    static QString defaultHttpTarget();
    static QString defaultDnsTarget();
    static QString defaultSpeedTestDownloadURL();
    static QString defaultSpeedTestUploadURL();

    // The stored document, or the defaults when there is none. A member that is missing or has the
    // wrong type takes its default; every other member keeps its stored value. Unusable probe targets
    // are replaced by the defaults. Never writes.
    static AppSettings load();
    static AppSettings load(const UserDefaults &defaults);

    // Stores the document. Refuses (and returns false) when a number is not finite.
    bool save() const;
    bool save(UserDefaults &defaults) const;

    // Removes the stored document, so the next load returns the defaults.
    static void reset();
    static void reset(UserDefaults &defaults);

    QJsonObject toJson() const;
    // Member by member: missing or malformed members take their defaults.
    static AppSettings fromJson(const QJsonObject &object);
    // The stored bytes to a document (defaults when the bytes are not a JSON object), targets corrected.
    static AppSettings decode(const QByteArray &bytes);

    // The health-check interval and the retention as they are applied.
    double effectiveHealthCheckInterval() const;
    qint64 effectiveDataRetentionDays() const;

    bool isFinite() const;

    bool operator==(const AppSettings &) const = default;
};

} // namespace tesmar
