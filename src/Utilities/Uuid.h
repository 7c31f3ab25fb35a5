#pragma once

#include <optional>

#include <QString>
#include <QUuid>

namespace tesmar {

// Identifiers are random UUIDs, written as the 36-character upper-case hyphenated text.
inline QUuid newUuid() { return QUuid::createUuid(); }

inline QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Accepts exactly the 36-character hyphenated form (either case); anything else is no identifier.
inline std::optional<QUuid> uuidFromText(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace tesmar
