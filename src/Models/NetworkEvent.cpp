#include "Models/NetworkEvent.h"

#include <cmath>

#include "Utilities/JsonFields.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

// Truncation toward zero that never overflows: durations come from clock readings, but a stored
// row may hold anything.
long long truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double limit = 9.0e18;
    if (value > limit)
        return static_cast<long long>(limit);
    if (value < -limit)
        return static_cast<long long>(-limit);
    return static_cast<long long>(value);
}

template <typename E> bool readEnum(const QJsonObject &o, const QString &key, E &out)
{
    const auto raw = json::readString(o, key);
    if (!raw.ok())
        return false;
    const auto value = fromText<E>(raw.value);
    if (!value)
        return false;
    out = *value;
    return true;
}

} // namespace

std::optional<double> NetworkEvent::duration() const
{
    if (!endTime)
        return std::nullopt;
    return secondsBetween(startTime, *endTime);
}

QString NetworkEvent::durationString() const
{
    if (!endTime)
        return QStringLiteral("Ongoing");
    const double d = *duration();
    if (d < 60)
        return QString::number(truncated(d)) + QStringLiteral("s");
    if (d < 3600)
        return QString::number(truncated(d / 60)) + QStringLiteral("m ") + QString::number(truncated(std::fmod(d, 60)))
            + QStringLiteral("s");
    return QString::number(truncated(d / 3600)) + QStringLiteral("h ")
        + QString::number(truncated(std::fmod(d, 3600) / 60)) + QStringLiteral("m");
}

QJsonObject NetworkEvent::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    json::putDate(o, QStringLiteral("startTime"), startTime);
    if (endTime)
        json::putDate(o, QStringLiteral("endTime"), *endTime);
    o.insert(QStringLiteral("eventType"), text(eventType));
    o.insert(QStringLiteral("severity"), text(severity));
    o.insert(QStringLiteral("likelyCause"), text(likelyCause));
    o.insert(QStringLiteral("details"), details);
    json::putOptional(o, QStringLiteral("triggerValue"), triggerValue);
    json::putOptional(o, QStringLiteral("thresholdValue"), thresholdValue);
    return o;
}

std::optional<NetworkEvent> NetworkEvent::fromJson(const QJsonObject &o)
{
    using namespace json;
    NetworkEvent e;
    const bool ok = required(readUuid(o, QStringLiteral("id")), e.id)
        && required(readDate(o, QStringLiteral("startTime")), e.startTime)
        && optional(readDate(o, QStringLiteral("endTime")), e.endTime)
        && readEnum(o, QStringLiteral("eventType"), e.eventType)
        && readEnum(o, QStringLiteral("severity"), e.severity)
        && readEnum(o, QStringLiteral("likelyCause"), e.likelyCause)
        && required(readString(o, QStringLiteral("details")), e.details)
        && optional(readDouble(o, QStringLiteral("triggerValue")), e.triggerValue)
        && optional(readDouble(o, QStringLiteral("thresholdValue")), e.thresholdValue);
    if (!ok)
        return std::nullopt;
    return e;
}

} // namespace tesmar
