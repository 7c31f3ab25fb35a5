#pragma once

#include <optional>
#include <span>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tesmar {

// The application's icons by symbol name ("waveform.path", "wifi.slash", "checkmark.circle.fill",
// ...), drawn from the Material Icons font as vector outlines, so they stay crisp at any size and
// scale factor. One table maps every name the screens use to a glyph.
//
// An unknown name draws a question-mark glyph (and is logged once); has() tells them apart.
class Symbols {
public:
    struct Entry {
        const char *name;      // the symbol name the screens use
        const char *glyphName; // the Material Icons ligature name
        char32_t codepoint;
    };

    Symbols() = delete;

    static std::span<const Entry> table();
    static QStringList names();
    static bool has(const QString &name);
    static std::optional<char32_t> codepoint(const QString &name);
    static std::optional<QString> glyphName(const QString &name);

    // Loads the icon font once; false when it is not installed (icons are then left blank).
    static bool ensureFontLoaded();
    // Whether the loaded font has a glyph for the code point.
    static bool fontHasGlyph(char32_t codepoint);
    // The font file in use; empty when none was found.
    static QString fontFilePath();

    // Paints the symbol filling the square of side min(width, height) centred in `rect`.
    // `weight` thickens the strokes by that fraction of the side (0.03 reads as semibold).
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, double weight = 0);
    // The symbol at `size` device-independent pixels, rendered for the device pixel ratio.
    static QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 0);
    // An icon that renders at whatever size and scale it is asked for (it lists the usual sizes and
    // `size` as available); disabled icons are faded.
    static QIcon icon(const QString &name, int size, const QColor &color);
};

} // namespace tesmar
