#include "Insight/ISPHealthProfile.h"

#include <QLocale>
#include <QStringList>
#include <QTime>

#include "Insight/RecordJson.h"

namespace tesmar {

namespace {

QString hoursText(const std::vector<int> &hours)
{
    QStringList texts;
    for (int hour : hours)
        texts << ISPHealthProfile::formatHour(hour);
    return texts.join(QStringLiteral(", "));
}

QJsonArray integers(const std::vector<int> &values)
{
    return json::arrayOf(values, [](int v) { return QJsonValue(v); });
}

} // namespace

QString ISPHealthProfile::grade(int score)
{
    if (score >= 90 && score <= 100)
        return QStringLiteral("A");
    if (score >= 80 && score <= 89)
        return QStringLiteral("B");
    if (score >= 70 && score <= 79)
        return QStringLiteral("C");
    if (score >= 60 && score <= 69)
        return QStringLiteral("D");
    return QStringLiteral("F");
}

QString ISPHealthProfile::reliabilityGrade() const { return grade(reliabilityScore); }

QString ISPHealthProfile::formatHour(int hour)
{
    if (hour < 0 || hour > 23)
        return QString::number(hour) + QStringLiteral(":00");
    // "h" is the 12-hour hour without leading zero when an AM/PM field is present; "Ap" is the
    // locale's AM/PM text as the locale writes it.
    return QLocale().toString(QTime(hour, 0), QStringLiteral("hAp"));
}

QString ISPHealthProfile::peakHoursDescription() const { return hoursText(peakCongestionHours); }

QString ISPHealthProfile::offPeakHoursDescription() const { return hoursText(offPeakHours); }

QJsonObject ISPHealthProfile::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("networkId"), networkId);
    o.insert(QStringLiteral("baselineLatencyMs"), baselineLatencyMs);
    o.insert(QStringLiteral("latencyP95Ms"), latencyP95Ms);
    o.insert(QStringLiteral("packetLossPercent"), packetLossPercent);
    o.insert(QStringLiteral("uptimePercent"), uptimePercent);
    o.insert(QStringLiteral("reliabilityScore"), reliabilityScore);
    o.insert(QStringLiteral("peakCongestionHours"), integers(peakCongestionHours));
    o.insert(QStringLiteral("offPeakHours"), integers(offPeakHours));
    json::putDate(o, QStringLiteral("lastUpdated"), lastUpdated);
    o.insert(QStringLiteral("sampleCount"), sampleCount);
    return o;
}

std::optional<ISPHealthProfile> ISPHealthProfile::fromJson(const QJsonObject &o)
{
    using namespace json;
    ISPHealthProfile p;
    const bool ok = required(readString(o, QStringLiteral("networkId")), p.networkId)
        && required(readDouble(o, QStringLiteral("baselineLatencyMs")), p.baselineLatencyMs)
        && required(readDouble(o, QStringLiteral("latencyP95Ms")), p.latencyP95Ms)
        && required(readDouble(o, QStringLiteral("packetLossPercent")), p.packetLossPercent)
        && required(readDouble(o, QStringLiteral("uptimePercent")), p.uptimePercent)
        && requiredInt(readInteger(o, QStringLiteral("reliabilityScore")), p.reliabilityScore)
        && requiredList(o, QStringLiteral("peakCongestionHours"), p.peakCongestionHours, intElement)
        && requiredList(o, QStringLiteral("offPeakHours"), p.offPeakHours, intElement)
        && required(readDate(o, QStringLiteral("lastUpdated")), p.lastUpdated)
        && requiredInt(readInteger(o, QStringLiteral("sampleCount")), p.sampleCount);
    if (!ok)
        return std::nullopt;
    return p;
}

} // namespace tesmar
