#pragma once

#include <QString>

namespace tesmar {

// A colour of the application's catalogue, referred to by name ("StatusGood", "StatusBad", ...),
// drawn at the given opacity. The catalogue holds a light and a dark value for each name.
struct NamedColor {
    QString name;
    double opacity = 1.0;

    bool operator==(const NamedColor &) const = default;
};

} // namespace tesmar
