#include "Models/AppSettings.h"

#include <algorithm>
#include <cmath>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextStream>

#include "Platform/UserDefaults.h"
#include "Utilities/JsonFields.h"

namespace tesmar {

namespace {

struct RealField {
    const char *name;
    double AppSettings::*member;
};
struct IntegerField {
    const char *name;
    qint64 AppSettings::*member;
};
struct FlagField {
    const char *name;
    bool AppSettings::*member;
};
struct TextField {
    const char *name;
    QString AppSettings::*member;
};

constexpr RealField realFields[] = {
    {"healthCheckInterval", &AppSettings::healthCheckInterval},
};

constexpr TextField textFields[] = {
    {"pingTarget", &AppSettings::pingTarget},
    {"httpTarget", &AppSettings::httpTarget},
    {"dnsTarget", &AppSettings::dnsTarget},
    {"speedTestDownloadURL", &AppSettings::speedTestDownloadURL},
    {"speedTestUploadURL", &AppSettings::speedTestUploadURL},
};

constexpr IntegerField integerFields[] = {
    {"dropThresholdSeconds", &AppSettings::dropThresholdSeconds},
    {"wifiDropThresholdSeconds", &AppSettings::wifiDropThresholdSeconds},
    {"dnsDropThresholdSeconds", &AppSettings::dnsDropThresholdSeconds},
    {"latencyThreshold", &AppSettings::latencyThreshold},
    {"latencyDipWindowSeconds", &AppSettings::latencyDipWindowSeconds},
    {"packetLossThreshold", &AppSettings::packetLossThreshold},
    {"packetLossDipWindowSeconds", &AppSettings::packetLossDipWindowSeconds},
    {"packetLossWindowSeconds", &AppSettings::packetLossWindowSeconds},
    {"httpTimeThreshold", &AppSettings::httpTimeThreshold},
    {"httpDipWindowSeconds", &AppSettings::httpDipWindowSeconds},
    {"speedTestIntervalMinutes", &AppSettings::speedTestIntervalMinutes},
    {"dataRetentionDays", &AppSettings::dataRetentionDays},
    {"alertLatencyThreshold", &AppSettings::alertLatencyThreshold},
    {"alertPacketLossThreshold", &AppSettings::alertPacketLossThreshold},
};

constexpr FlagField flagFields[] = {
    {"speedTestScheduleEnabled", &AppSettings::speedTestScheduleEnabled},
    {"speedTestAfterDegradation", &AppSettings::speedTestAfterDegradation},
    {"analyticsEnabled", &AppSettings::analyticsEnabled},
    {"crashReportingEnabled", &AppSettings::crashReportingEnabled},
    {"showDetailsInMenuBar", &AppSettings::showDetailsInMenuBar},
    {"playNotificationSounds", &AppSettings::playNotificationSounds},
    {"showNotifications", &AppSettings::showNotifications},
    {"notifyOnInternetDrop", &AppSettings::notifyOnInternetDrop},
    {"notifyOnWiFiDrop", &AppSettings::notifyOnWiFiDrop},
    {"notifyOnDNSDrop", &AppSettings::notifyOnDNSDrop},
    {"notifyOnConnectionRestored", &AppSettings::notifyOnConnectionRestored},
    {"notifyOnHighLatency", &AppSettings::notifyOnHighLatency},
    {"notifyOnPacketLoss", &AppSettings::notifyOnPacketLoss},
    {"notifyOnSlowHTTP", &AppSettings::notifyOnSlowHTTP},
    {"notifyOnSpeedTestComplete", &AppSettings::notifyOnSpeedTestComplete},
    {"notifyOnSpeedDegradation", &AppSettings::notifyOnSpeedDegradation},
    {"launchAtLogin", &AppSettings::launchAtLogin},
    {"alertOnHighLatency", &AppSettings::alertOnHighLatency},
    {"alertOnPacketLoss", &AppSettings::alertOnPacketLoss},
    {"alertOnDisconnect", &AppSettings::alertOnDisconnect},
};

static_assert(std::size(realFields) + std::size(textFields) + std::size(integerFields) + std::size(flagFields) == 40);

void correctTargets(AppSettings &s)
{
    if (s.pingTarget.isEmpty() || !s.pingTarget.contains(QLatin1Char('.')))
        s.pingTarget = AppSettings::defaultPingTarget();
    if (s.httpTarget.isEmpty() || !s.httpTarget.startsWith(QLatin1String("http")))
        s.httpTarget = AppSettings::defaultHttpTarget();
    if (s.dnsTarget.isEmpty())
        s.dnsTarget = AppSettings::defaultDnsTarget();
}

} // namespace

QString AppSettings::defaultPingTarget() { return QStringLiteral("1.1.1.1"); }
QString AppSettings::defaultHttpTarget() { return QStringLiteral("https://www.example.com"); }
QString AppSettings::defaultDnsTarget() { return QStringLiteral("www.example.com"); }
QString AppSettings::defaultSpeedTestDownloadURL() { return QStringLiteral("https://speed.cloudflare.com/__down?bytes=25000000"); }
QString AppSettings::defaultSpeedTestUploadURL() { return QStringLiteral("https://speed.cloudflare.com/__up"); }

QJsonObject AppSettings::toJson() const
{
    QJsonObject o;
    for (const auto &f : realFields)
        o.insert(QLatin1String(f.name), this->*f.member);
    for (const auto &f : textFields)
        o.insert(QLatin1String(f.name), this->*f.member);
    for (const auto &f : integerFields)
        o.insert(QLatin1String(f.name), this->*f.member);
    for (const auto &f : flagFields)
        o.insert(QLatin1String(f.name), this->*f.member);
    return o;
}

AppSettings AppSettings::fromJson(const QJsonObject &o)
{
    AppSettings s;
    for (const auto &f : realFields) {
        if (const auto r = json::readDouble(o, QLatin1String(f.name)); r.ok())
            s.*f.member = r.value;
    }
    for (const auto &f : textFields) {
        if (const auto r = json::readString(o, QLatin1String(f.name)); r.ok())
            s.*f.member = r.value;
    }
    for (const auto &f : integerFields) {
        if (const auto r = json::readInteger(o, QLatin1String(f.name)); r.ok())
            s.*f.member = r.value;
    }
    for (const auto &f : flagFields) {
        if (const auto r = json::readBool(o, QLatin1String(f.name)); r.ok())
            s.*f.member = r.value;
    }
    return s;
}

AppSettings AppSettings::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    AppSettings s = (error.error == QJsonParseError::NoError && document.isObject()) ? fromJson(document.object())
                                                                                     : AppSettings();
    correctTargets(s);
    return s;
}

AppSettings AppSettings::load() { return load(UserDefaults()); }

AppSettings AppSettings::load(const UserDefaults &defaults)
{
    const auto bytes = defaults.data(QLatin1String(userDefaultsKey));
    if (!bytes)
        return AppSettings();
    return decode(*bytes);
}

bool AppSettings::isFinite() const
{
    for (const auto &f : realFields) {
        if (!std::isfinite(this->*f.member))
            return false;
    }
    return true;
}

bool AppSettings::save() const
{
    UserDefaults defaults;
    return save(defaults);
}

bool AppSettings::save(UserDefaults &defaults) const
{
    if (!isFinite()) {
        QTextStream(stdout) << "[Settings] Not saved: a number is not finite" << Qt::endl;
        return false;
    }
    return defaults.setData(QLatin1String(userDefaultsKey), QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

void AppSettings::reset()
{
    UserDefaults defaults;
    reset(defaults);
}

void AppSettings::reset(UserDefaults &defaults) { defaults.remove(QLatin1String(userDefaultsKey)); }

double AppSettings::effectiveHealthCheckInterval() const
{
    if (!std::isfinite(healthCheckInterval))
        return AppSettings().healthCheckInterval;
    return std::clamp(healthCheckInterval, minimumHealthCheckInterval, maximumHealthCheckInterval);
}

qint64 AppSettings::effectiveDataRetentionDays() const
{
    return std::clamp(dataRetentionDays, minimumRetentionDays, maximumRetentionDays);
}

} // namespace tesmar
