#include "Models/AppSettings.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "Models/SettingValidation.h"
#include "Utilities/JsonFields.h"

namespace tesmar {

namespace {

// Each number field with the range of values that mean something; a stored value outside it (a
// window of -5 s, a threshold of 0 ms, a retention of 0 days) takes the field's default. The
// ranges are wider than the settings screens offer, so a hand-edited value that makes sense is kept.
struct RealField {
    const char *name;
    double AppSettings::*member;
    double minimum, maximum;
};
struct IntegerField {
    const char *name;
    qint64 AppSettings::*member;
    qint64 minimum, maximum;
};
struct FlagField {
    const char *name;
    bool AppSettings::*member;
};
struct TextField {
    const char *name;
    QString AppSettings::*member;
    qsizetype maximumLength;
    QString (*problem)(const QString &) = nullptr; // why a stored text cannot be used; empty when it can
};

// A link-local address reaches no further than its link, and one without its zone reaches nothing
// ("invalid argument" for every connection): it would tell of an internet outage that is not there.
QString pingTargetProblem(const QString &target)
{
    if (SettingValidation::isLinkLocalIPv6(target))
        return target + QStringLiteral(" is a link-local address, which reaches only its own network link");
    return {};
}

constexpr RealField realFields[] = {
    {"healthCheckInterval", &AppSettings::healthCheckInterval, AppSettings::minimumHealthCheckInterval,
        AppSettings::maximumHealthCheckInterval},
};

constexpr TextField textFields[] = {
    {"pingTarget", &AppSettings::pingTarget, AppSettings::maximumHostLength, pingTargetProblem},
    {"httpTarget", &AppSettings::httpTarget, AppSettings::maximumURLLength},
    {"dnsTarget", &AppSettings::dnsTarget, AppSettings::maximumHostLength},
    {"speedTestDownloadURL", &AppSettings::speedTestDownloadURL, AppSettings::maximumURLLength},
    {"speedTestUploadURL", &AppSettings::speedTestUploadURL, AppSettings::maximumURLLength},
};

constexpr qint64 hour = 3600;
constexpr qint64 minute = 60'000; // in milliseconds

constexpr IntegerField integerFields[] = {
    {"dropThresholdSeconds", &AppSettings::dropThresholdSeconds, 1, hour},
    {"wifiDropThresholdSeconds", &AppSettings::wifiDropThresholdSeconds, 1, hour},
    {"dnsDropThresholdSeconds", &AppSettings::dnsDropThresholdSeconds, 1, hour},
    {"latencyThreshold", &AppSettings::latencyThreshold, 1, minute},
    {"latencyDipWindowSeconds", &AppSettings::latencyDipWindowSeconds, 0, hour},
    {"packetLossThreshold", &AppSettings::packetLossThreshold, 0, 100},
    {"packetLossDipWindowSeconds", &AppSettings::packetLossDipWindowSeconds, 0, hour},
    {"packetLossWindowSeconds", &AppSettings::packetLossWindowSeconds, 1, hour},
    {"httpTimeThreshold", &AppSettings::httpTimeThreshold, 1, minute},
    {"httpDipWindowSeconds", &AppSettings::httpDipWindowSeconds, 0, hour},
    {"speedTestIntervalMinutes", &AppSettings::speedTestIntervalMinutes, 1, 7 * 24 * 60},
    {"dataRetentionDays", &AppSettings::dataRetentionDays, AppSettings::minimumRetentionDays,
        AppSettings::longestRetentionDays},
    {"alertLatencyThreshold", &AppSettings::alertLatencyThreshold, 1, minute},
    {"alertPacketLossThreshold", &AppSettings::alertPacketLossThreshold, 0, 100},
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

} // namespace

void AppSettings::correctTargets()
{
    // A single-label name is no internet target, nor a link-local address; an IPv6 address has no
    // dot and is one.
    if (pingTarget.isEmpty() || !(pingTarget.contains(QLatin1Char('.')) || SettingValidation::isIPv6Target(pingTarget))
        || SettingValidation::isLinkLocalIPv6(pingTarget))
        pingTarget = defaultPingTarget();
    if (httpTarget.isEmpty() || !httpTarget.startsWith(QLatin1String("http")))
        httpTarget = defaultHttpTarget();
    if (dnsTarget.isEmpty())
        dnsTarget = defaultDnsTarget();
}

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

AppSettings AppSettings::fromJson(const QJsonObject &o, std::vector<QString> *fallbacks, std::vector<QString> *fallbackMembers,
    std::vector<QString> *absentMembers)
{
    AppSettings s;
    const auto fallBack = [&](const char *name, const QString &why) {
        if (why.isEmpty()) {
            if (absentMembers)
                absentMembers->push_back(QLatin1String(name));
        } else if (fallbacks) {
            fallbacks->push_back(QLatin1String(name) + QStringLiteral(" (") + why + QLatin1Char(')'));
        }
        if (fallbackMembers)
            fallbackMembers->push_back(QLatin1String(name));
    };
    // Nothing for a member that is not there: it is absent, not wrong.
    const auto kindProblem = [](json::ReadStatus status, const char *expected) {
        return status == json::ReadStatus::missing ? QString() : QStringLiteral("not ") + QLatin1String(expected);
    };
    for (const auto &f : realFields) {
        const auto r = json::readDouble(o, QLatin1String(f.name));
        if (!r.ok())
            fallBack(f.name, kindProblem(r.status, "a number"));
        else if (r.value < f.minimum || r.value > f.maximum)
            fallBack(f.name, QString::number(r.value) + QStringLiteral(" is outside ") + QString::number(f.minimum) +
                                 QStringLiteral(" to ") + QString::number(f.maximum));
        else
            s.*f.member = r.value;
    }
    for (const auto &f : textFields) {
        const auto r = json::readString(o, QLatin1String(f.name));
        if (!r.ok())
            fallBack(f.name, kindProblem(r.status, "a text"));
        else if (r.value.size() > f.maximumLength)
            fallBack(f.name, QStringLiteral("longer than %1 characters").arg(f.maximumLength));
        else if (const QString problem = f.problem ? f.problem(r.value) : QString(); !problem.isEmpty())
            fallBack(f.name, problem);
        else
            s.*f.member = r.value;
    }
    for (const auto &f : integerFields) {
        const auto r = json::readInteger(o, QLatin1String(f.name));
        if (!r.ok())
            fallBack(f.name, kindProblem(r.status, "a whole number"));
        else if (r.value < f.minimum || r.value > f.maximum)
            fallBack(f.name, QString::number(r.value) + QStringLiteral(" is outside ") + QString::number(f.minimum) +
                                 QStringLiteral(" to ") + QString::number(f.maximum));
        else
            s.*f.member = r.value;
    }
    for (const auto &f : flagFields) {
        const auto r = json::readBool(o, QLatin1String(f.name));
        if (!r.ok())
            fallBack(f.name, kindProblem(r.status, "true or false"));
        else
            s.*f.member = r.value;
    }
    return s;
}

bool AppSettings::isFinite() const
{
    for (const auto &f : realFields) {
        if (!std::isfinite(this->*f.member))
            return false;
    }
    return true;
}

QStringList AppSettings::memberNames()
{
    QStringList names;
    for (const auto &f : realFields)
        names << QLatin1String(f.name);
    for (const auto &f : textFields)
        names << QLatin1String(f.name);
    for (const auto &f : integerFields)
        names << QLatin1String(f.name);
    for (const auto &f : flagFields)
        names << QLatin1String(f.name);
    return names;
}

namespace {

// Calls `each(name, member)` for every field of every kind, in the document's order.
template <typename Each> void forEachField(Each each)
{
    for (const auto &f : realFields)
        each(f.name, f.member);
    for (const auto &f : textFields)
        each(f.name, f.member);
    for (const auto &f : integerFields)
        each(f.name, f.member);
    for (const auto &f : flagFields)
        each(f.name, f.member);
}

} // namespace

QStringList AppSettings::differingMembers(const AppSettings &a, const AppSettings &b)
{
    QStringList names;
    forEachField([&](const char *name, auto member) {
        if (!(a.*member == b.*member))
            names << QLatin1String(name);
    });
    return names;
}

AppSettings AppSettings::withMembers(AppSettings onto, const AppSettings &from, const QStringList &names)
{
    forEachField([&](const char *name, auto member) {
        if (names.contains(QLatin1String(name)))
            onto.*member = from.*member;
    });
    return onto;
}

double AppSettings::effectiveHealthCheckInterval() const
{
    if (!std::isfinite(healthCheckInterval))
        return AppSettings().healthCheckInterval;
    return std::clamp(healthCheckInterval, minimumHealthCheckInterval, maximumHealthCheckInterval);
}

} // namespace tesmar
