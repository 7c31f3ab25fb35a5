#pragma once

#include <cmath>
#include <limits>
#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

namespace tesmar::json {

// Typed reads of one member of a JSON object. Each returns:
//  - Missing   when the member is absent (or null, for optional members),
//  - Invalid   when it is present with the wrong type,
//  - the value otherwise.
enum class ReadStatus { ok, missing, invalid };

template <typename T> struct Read {
    ReadStatus status = ReadStatus::missing;
    T value{};
    bool ok() const { return status == ReadStatus::ok; }
};

inline Read<bool> readBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return {ReadStatus::missing, false};
    if (!v.isBool())
        return {ReadStatus::invalid, false};
    return {ReadStatus::ok, v.toBool()};
}

inline Read<double> readDouble(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return {ReadStatus::missing, 0};
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return {ReadStatus::invalid, 0};
    return {ReadStatus::ok, v.toDouble()};
}

// A whole JSON number within the range of a 64-bit integer; 120.5 is invalid.
inline Read<qint64> readInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return {ReadStatus::missing, 0};
    if (!v.isDouble())
        return {ReadStatus::invalid, 0};
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18)
        return {ReadStatus::invalid, 0};
    return {ReadStatus::ok, v.toInteger(static_cast<qint64>(d))};
}

inline Read<QString> readString(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return {ReadStatus::missing, {}};
    if (!v.isString())
        return {ReadStatus::invalid, {}};
    return {ReadStatus::ok, v.toString()};
}

inline Read<QUuid> readUuid(const QJsonObject &object, const QString &key)
{
    const Read<QString> text = readString(object, key);
    if (!text.ok())
        return {text.status, {}};
    const auto id = uuidFromText(text.value);
    if (!id)
        return {ReadStatus::invalid, {}};
    return {ReadStatus::ok, *id};
}

// Dates are written as seconds since 1970 (a JSON number).
inline Read<Date> readDate(const QJsonObject &object, const QString &key)
{
    const Read<double> seconds = readDouble(object, key);
    if (!seconds.ok())
        return {seconds.status, {}};
    return {ReadStatus::ok, dateFromSecondsSince1970(seconds.value)};
}

// Decoding helpers for records: a required member must be ok; an optional one may be missing.
template <typename T> bool required(const Read<T> &read, T &out)
{
    if (!read.ok())
        return false;
    out = read.value;
    return true;
}

template <typename T> bool optional(const Read<T> &read, std::optional<T> &out)
{
    if (read.status == ReadStatus::invalid)
        return false;
    out = read.ok() ? std::optional<T>(read.value) : std::nullopt;
    return true;
}

template <typename Int> bool optionalInt(const Read<qint64> &read, std::optional<Int> &out)
{
    if (read.status == ReadStatus::invalid)
        return false;
    if (read.ok()) {
        if (read.value < std::numeric_limits<Int>::min() || read.value > std::numeric_limits<Int>::max())
            return false;
        out = static_cast<Int>(read.value);
    } else {
        out = std::nullopt;
    }
    return true;
}

inline void putOptional(QJsonObject &object, const QString &key, const std::optional<double> &value)
{
    if (value)
        object.insert(key, *value);
}

inline void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

inline void putOptional(QJsonObject &object, const QString &key, const std::optional<int> &value)
{
    if (value)
        object.insert(key, *value);
}

inline void putDate(QJsonObject &object, const QString &key, Date date)
{
    object.insert(key, secondsSince1970(date));
}

} // namespace tesmar::json
