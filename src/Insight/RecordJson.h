#pragma once

#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include "Utilities/EnumText.h"
#include "Utilities/JsonFields.h"

// The stored forms of the insight records, on top of the typed reads of JsonFields.h:
// - every record is one object whose keys are its field names (QJsonObject writes them in
//   alphabetical order, as for every stored record of the program; readers look keys up by name);
// - a required member must be present, not null and of its type; an optional one may be missing
//   or null (absent), and is left out when absent;
// - enumerations are their exact texts (case-sensitive); any other text refuses the record;
// - maps keyed by an enumeration are one flat array: key text, count, key text, count, ...;
// - dates are seconds since 1970 (a JSON number), like every other stored record of the program;
// - unknown members are ignored.
namespace tesmar::json {

// --- single members ------------------------------------------------------------------------------

template <typename Int> bool requiredInt(const Read<qint64> &read, Int &out)
{
    if (!read.ok() || read.value < std::numeric_limits<Int>::min() || read.value > std::numeric_limits<Int>::max())
        return false;
    out = static_cast<Int>(read.value);
    return true;
}

template <typename E> std::optional<E> enumValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return fromText<E>(value.toString());
}

template <typename E> bool requiredEnum(const QJsonObject &object, const QString &key, E &out)
{
    const auto value = enumValue<E>(object.value(key));
    if (!value)
        return false;
    out = *value;
    return true;
}

template <typename E> bool optionalEnum(const QJsonObject &object, const QString &key, std::optional<E> &out)
{
    const QJsonValue raw = object.value(key);
    if (raw.isUndefined() || raw.isNull()) {
        out = std::nullopt;
        return true;
    }
    const auto value = enumValue<E>(raw);
    if (!value)
        return false;
    out = value;
    return true;
}

// A nested record: `T::fromJson(QJsonObject)` gives std::optional<T>.
template <typename T> bool requiredRecord(const QJsonObject &object, const QString &key, T &out)
{
    const QJsonValue raw = object.value(key);
    if (!raw.isObject())
        return false;
    auto value = T::fromJson(raw.toObject());
    if (!value)
        return false;
    out = std::move(*value);
    return true;
}

template <typename T> bool optionalRecord(const QJsonObject &object, const QString &key, std::optional<T> &out)
{
    const QJsonValue raw = object.value(key);
    if (raw.isUndefined() || raw.isNull()) {
        out = std::nullopt;
        return true;
    }
    if (!raw.isObject())
        return false;
    out = T::fromJson(raw.toObject());
    return out.has_value();
}

inline void putOptionalDate(QJsonObject &object, const QString &key, const std::optional<Date> &date)
{
    if (date)
        putDate(object, key, *date);
}

// --- list elements -------------------------------------------------------------------------------

inline std::optional<QString> stringElement(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

inline std::optional<double> doubleElement(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

inline std::optional<int> intElement(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

inline std::optional<QUuid> uuidElement(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return uuidFromText(value.toString());
}

template <typename T> std::optional<T> recordElement(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return T::fromJson(value.toObject());
}

// A required array member whose every element reads through `element` (QJsonValue -> optional);
// one unreadable element refuses the whole list.
template <typename T, typename Element>
bool requiredList(const QJsonObject &object, const QString &key, std::vector<T> &out, Element element)
{
    const QJsonValue raw = object.value(key);
    if (!raw.isArray())
        return false;
    const QJsonArray array = raw.toArray();
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue &item : array) {
        std::optional<T> value = element(item);
        if (!value)
            return false;
        values.push_back(std::move(*value));
    }
    out = std::move(values);
    return true;
}

template <typename T, typename Write> QJsonArray arrayOf(const std::vector<T> &values, Write write)
{
    QJsonArray array;
    for (const T &value : values)
        array.append(write(value));
    return array;
}

// --- maps keyed by an enumeration --------------------------------------------------------------

// [key text, count, key text, count, ...] in the enumeration's declaration order.
template <typename E> QJsonArray flatMap(const std::map<E, int> &map)
{
    QJsonArray array;
    for (const auto &[key, count] : map) {
        array.append(text(key));
        array.append(count);
    }
    return array;
}

// Reads the array two elements at a time. An odd length, a key that is not an exact text of the
// enumeration, a count that is not a whole number, or anything but an array refuses the map; when a
// key occurs twice the later pair wins.
template <typename E> bool requiredFlatMap(const QJsonObject &object, const QString &key, std::map<E, int> &out)
{
    const QJsonValue raw = object.value(key);
    if (!raw.isArray())
        return false;
    const QJsonArray array = raw.toArray();
    if (array.size() % 2 != 0)
        return false;
    std::map<E, int> map;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const std::optional<E> k = enumValue<E>(array.at(i));
        const std::optional<int> count = intElement(array.at(i + 1));
        if (!k || !count)
            return false;
        map[*k] = *count;
    }
    out = std::move(map);
    return true;
}

} // namespace tesmar::json
