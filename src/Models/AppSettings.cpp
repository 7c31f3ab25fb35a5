#include "Models/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <QTextStream>

#include "Platform/UserDefaults.h"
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
};

constexpr RealField realFields[] = {
    {"healthCheckInterval", &AppSettings::healthCheckInterval, AppSettings::minimumHealthCheckInterval,
        AppSettings::maximumHealthCheckInterval},
};

constexpr TextField textFields[] = {
    {"pingTarget", &AppSettings::pingTarget, AppSettings::maximumHostLength},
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

bool AppSettings::Inspection::fellBack(const char *member) const
{
    return std::find(fallbackMembers.begin(), fallbackMembers.end(), QLatin1String(member)) != fallbackMembers.end();
}

bool AppSettings::Inspection::isAbsent(const char *member) const
{
    return !stored || (readable && std::find(absentMembers.begin(), absentMembers.end(), QLatin1String(member)) != absentMembers.end());
}

namespace {

void logAppSettings(const QString &line) { QTextStream(stdout) << "[Settings] " << line << Qt::endl; }

// The document is read at every health check: the last stored bytes and what they gave are kept,
// so the same document is decoded (and its problems logged) once, however often it is read.
struct DecodedDocument {
    std::mutex mutex;
    std::optional<QByteArray> bytes;
    AppSettings::Inspection inspection;
};

DecodedDocument &decodedDocument()
{
    static DecodedDocument cache;
    return cache;
}

AppSettings::Inspection decodeDocument(const QByteArray &bytes)
{
    AppSettings::Inspection result;
    result.stored = true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        logAppSettings(QStringLiteral("The settings document cannot be read (") + why +
                    QStringLiteral("); every setting takes its default, the probe targets included"));
    } else {
        result.readable = true;
        const QJsonObject object = document.object();
        result.settings = AppSettings::fromJson(object, &result.fallbacks, &result.fallbackMembers, &result.absentMembers);
        // A first run's mark stands while the retention is still the default it stored: another
        // value was stored by the user (by hand, or by another version's window), and is theirs.
        const QLatin1String mark(AppSettings::firstRunHistoryMember);
        if (object.contains(mark) && !result.fellBack("dataRetentionDays")
            && result.settings.dataRetentionDays == AppSettings().dataRetentionDays) {
            const auto read = json::readInteger(object, mark);
            result.firstRunHistory = read.ok() && read.value > 0 ? read.value : -1;
        }
        if (!result.fallbacks.empty()) {
            QStringList parts;
            for (const QString &f : result.fallbacks)
                parts << f;
            logAppSettings(QStringLiteral("These stored settings cannot be used and take their defaults: ") +
                        parts.join(QStringLiteral("; ")));
        }
        // A document may hold only some settings (written by hand, or without a retention that was
        // never chosen): the others are not wrong, only not there.
        if (!result.absentMembers.empty()) {
            QStringList names;
            for (const QString &name : result.absentMembers)
                names << name;
            logAppSettings(QStringLiteral("Not stored, so at their defaults: ") + names.join(QStringLiteral(", ")));
        }
    }
    correctTargets(result.settings);
    return result;
}

AppSettings::Inspection inspectBytes(const QByteArray &bytes)
{
    DecodedDocument &cache = decodedDocument();
    std::lock_guard lock(cache.mutex);
    if (!cache.bytes || *cache.bytes != bytes) {
        cache.inspection = decodeDocument(bytes);
        cache.bytes = bytes;
    }
    return cache.inspection;
}

} // namespace

AppSettings AppSettings::decode(const QByteArray &bytes) { return inspectBytes(bytes).settings; }

AppSettings AppSettings::load() { return load(UserDefaults()); }

AppSettings AppSettings::load(const UserDefaults &defaults) { return inspect(defaults).settings; }

AppSettings::Inspection AppSettings::inspect() { return inspect(UserDefaults()); }

AppSettings::Inspection AppSettings::inspect(const UserDefaults &defaults)
{
    const QString key = QLatin1String(userDefaultsKey);
    if (const auto bytes = defaults.data(key))
        return inspectBytes(*bytes);
    Inspection none;
    if (defaults.fileState() == UserDefaults::FileState::unusable) {
        // Whatever it holds may be the user's settings: as unreadable as a broken document (why is
        // said where the file was looked at).
        none.stored = true;
        return none;
    }
    if (defaults.contains(key)) {
        // An entry that holds no bytes at all: as unreadable as a broken document.
        none.stored = true;
        static std::once_flag logged;
        std::call_once(logged, [] {
            logAppSettings(QStringLiteral("The stored settings are not a document; every setting takes its default, "
                                       "the probe targets included"));
        });
    }
    return none;
}

bool AppSettings::storedRetentionIsUsable() { return storedRetentionIsUsable(UserDefaults()); }

bool AppSettings::storedRetentionIsUsable(const UserDefaults &defaults) { return inspect(defaults).retentionIsUsable(); }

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

namespace {

// Writes `names` of `settings` onto the document stored now (see AppSettings::saveMembers), and the
// first run's mark when there is one.
bool storeMembers(UserDefaults &defaults, const AppSettings &settings, const QStringList &names,
    std::optional<qint64> firstRunHistory, QString *problem)
{
    if (!settings.isFinite()) {
        QTextStream(stdout) << "[Settings] Not saved: a number is not finite" << Qt::endl;
        if (problem)
            *problem = QStringLiteral("a number is not finite");
        return false;
    }
    const QLatin1String key(AppSettings::userDefaultsKey);
    const QLatin1String retention("dataRetentionDays");
    const QLatin1String mark(AppSettings::firstRunHistoryMember);
    const QJsonObject values = settings.toJson();
    const auto onto = [&](const std::optional<QByteArray> &bytes) {
        QJsonObject document;
        const QJsonDocument stored = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
        if (stored.isObject()) {
            document = stored.object();
        } else {
            // Nothing usable is stored: what is in force are the defaults, and no retention was chosen.
            document = AppSettings().toJson();
            document.remove(retention);
        }
        for (const QString &name : names) {
            if (values.contains(name))
                document.insert(name, values.value(name));
        }
        if (firstRunHistory)
            document.insert(mark, *firstRunHistory);
        else if (names.contains(retention))
            document.remove(mark);
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    };
    // Saved only when the user changed a setting: that may replace a file that holds nothing usable.
    // Onto the document as stored at the write, also when another session's Tesmar saves at once.
    return defaults.updateData(key, onto, UserDefaults::IfUnusable::replace, problem);
}

} // namespace

bool AppSettings::saveMembers(const QStringList &names, QString *problem) const
{
    UserDefaults defaults;
    return saveMembers(names, defaults, problem);
}

bool AppSettings::saveMembers(const QStringList &names, UserDefaults &defaults, QString *problem) const
{
    return storeMembers(defaults, *this, names, std::nullopt, problem);
}

bool AppSettings::save(QString *problem) const
{
    UserDefaults defaults;
    return save(defaults, problem);
}

bool AppSettings::save(UserDefaults &defaults, QString *problem) const
{
    return storeMembers(defaults, *this, memberNames(), std::nullopt, problem);
}

bool AppSettings::saveForNewHistory(qint64 historyMark, QString *problem) const
{
    UserDefaults defaults;
    return saveForNewHistory(historyMark, defaults, problem);
}

bool AppSettings::saveForNewHistory(qint64 historyMark, UserDefaults &defaults, QString *problem) const
{
    return storeMembers(defaults, *this, memberNames(), historyMark, problem);
}

RetentionInForce AppSettings::retentionInForce(const AppSettingsInspection &stored, std::optional<qint64> historyMark)
{
    using Reason = RetentionInForce::Reason;
    const qint64 days = stored.settings.dataRetentionDays;
    if (!stored.stored)
        return {std::nullopt, Reason::noSettings};
    if (!stored.readable)
        return {std::nullopt, Reason::unreadable};
    if (stored.isAbsent("dataRetentionDays"))
        return {std::nullopt, Reason::notStored};
    if (stored.fellBack("dataRetentionDays") || !isValidRetentionDays(days))
        return {std::nullopt, Reason::notValid};
    if (!stored.firstRunHistory)
        return {days, Reason::chosen};
    // The history's mark not known yet: the store itself is asked when a prune acts.
    if (historyMark && *historyMark != *stored.firstRunHistory)
        return {std::nullopt, Reason::otherHistory};
    return {days, Reason::firstRunDefault};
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

} // namespace tesmar
