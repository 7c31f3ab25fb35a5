#pragma once

#include <optional>


#include <QByteArray>
#include <QHash>
#include <QColor>
#include <QString>
#include <QStringList>

#include "Views/Components/ColorScheme.h"

namespace tesmar {

// The application's named colours, each with a light and a dark value, read from a JSON document
// of the form { "StatusGood": { "light": "#1A9A5B", "dark": "#3DD68C" }, ... }. Values are
// "#RRGGBB" or "#RRGGBBAA". Entries whose name starts with "_" are comments.
class ColorCatalogue {
public:
    struct Entry {
        QColor light;
        QColor dark;
        bool operator==(const Entry &) const = default;
    };

    ColorCatalogue() = default;

    // The catalogue in a JSON document; nothing when the document is not an object. Entries that
    // lack one of the two values or hold an unreadable value are left out, each with a log line.
    static std::optional<ColorCatalogue> fromJson(const QByteArray &json);

    // The catalogue shipped with the application (":/tesmar/colors.json").
    static const ColorCatalogue &shared();

    std::optional<QColor> color(const QString &name, ColorScheme scheme) const;
    bool contains(const QString &name) const { return entries_.contains(name); }
    QStringList names() const; // sorted

    // "#RRGGBB" or "#RRGGBBAA" (case-insensitive); nothing for any other text.
    static std::optional<QColor> parseColor(const QString &text);

private:
    QHash<QString, Entry> entries_;
};

} // namespace tesmar
