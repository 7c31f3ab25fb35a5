#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QDBusConnection>
#include <QEasingCurve>
#include <QFont>
#include <QLinearGradient>
#include <QObject>
#include <QPalette>
#include <QRectF>
#include <QString>

#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"
#include "Views/Components/ColorScheme.h"

class QApplication;
class QVariantAnimation;

namespace tesmar {

class DesktopAppearance;

// The visual constants every screen shares: fonts, the two standard animations, the named colours
// of the catalogue (resources/colors.json) resolved for the current light or dark appearance, and
// the hero gradient. Everything is static; `instance()` only exists to carry the change signal.
//
// Sizes are in device-independent pixels (a 15 px body font, 24 px card padding), so layouts look
// the same at any scale factor.
//
// The appearance: TESMAR_COLOR_SCHEME=light|dark in the environment wins; then an override set by
// the program (setColorSchemeOverride); then the desktop's preference (the freedesktop appearance
// portal where it runs, else the lightness of the system palette).
class Theme : public QObject {
    Q_OBJECT

public:
    enum class Design { standard, rounded, monospaced };

    // Fonts, built once on first use. Titles and large figures use the display cut of the
    // family where one is installed.
    static const QFont &fontTitle();    // 24, bold, rounded
    static const QFont &fontHeadline(); // 18, semibold, rounded
    static const QFont &fontBody();     // 15, regular, rounded
    static const QFont &fontCaption();  // 12, medium, rounded
    static const QFont &fontMono();     // 14, medium, monospaced
    // "The system font of size N, weight W, design D".
    static QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
    static QFont withWeight(QFont font, QFont::Weight weight);

    // Animations: a duration and an easing curve.
    struct Animation {
        int durationMs = 0;
        QEasingCurve easing;
    };
    // A critically-near spring (response 0.4 s, damping 0.75): a slight overshoot, settled in 0.7 s.
    static const Animation &springAnimation();
    // Ease-out over 0.2 s.
    static const Animation &quickAnimation();
    static void apply(QVariantAnimation &animation, const Animation &spec);

    // Appearance.
    static ColorScheme colorScheme();
    // Forces light or dark (nothing: follow the environment and the desktop again).
    static void setColorSchemeOverride(std::optional<ColorScheme> scheme);

    // A catalogue colour for the current appearance at the given opacity. An unknown name gives
    // a neutral grey (logged once per name).
    static QColor color(const QString &name, double opacity = 1.0);
    static QColor color(const NamedColor &color);
    static QColor color(const NamedColor &color, ColorScheme scheme);

    static QColor statusGood() { return color(QStringLiteral("StatusGood")); }
    static QColor statusWarning() { return color(QStringLiteral("StatusWarning")); }
    static QColor statusBad() { return color(QStringLiteral("StatusBad")); }
    static QColor textPrimary() { return color(QStringLiteral("TextPrimary")); }
    static QColor textSecondary() { return color(QStringLiteral("TextSecondary")); }
    static QColor backgroundPrimary() { return color(QStringLiteral("BackgroundPrimary")); }
    static QColor backgroundSecondary() { return color(QStringLiteral("BackgroundSecondary")); }
    static QColor backgroundCard() { return color(QStringLiteral("BackgroundCard")); }
    static QColor borderSubtle() { return color(QStringLiteral("BorderSubtle")); }
    static QColor cardShadow() { return color(QStringLiteral("CardShadow")); }
    static QColor primaryPurple() { return color(QStringLiteral("PrimaryPurple")); }
    static QColor accentYellow() { return color(QStringLiteral("AccentYellow")); }
    static QColor accentCoral() { return color(QStringLiteral("AccentCoral")); }
    static QColor accentOrange() { return color(QStringLiteral("AccentOrange")); }
    static QColor chartGridLine() { return color(QStringLiteral("ChartGridLine")); }

    // "GradientHeroStart", "GradientHeroMid", "GradientHeroEnd".
    static ColorGradient heroGradientStops();
    // A gradient from the top-left to the bottom-right corner of `rect`, stops evenly spaced.
    static QLinearGradient heroGradient(const QRectF &rect);
    static QLinearGradient gradient(const ColorGradient &gradient, const QRectF &rect);

    // The application palette and style that match the catalogue for the given appearance.
    static QPalette palette(ColorScheme scheme);

    // Sets up the application: loads the fonts, uses the Fusion style with the catalogue's palette
    // and the body font, and follows changes of the desktop's appearance. Call once after the
    // QApplication exists.
    static void install(QApplication &app);

    // Asks for the desktop's light or dark preference as the freedesktop settings portal on `bus`
    // states it (DesktopAppearance), without waiting: `done` gets it later on this thread (unless
    // `context` is destroyed first), nothing when no portal runs there or it states no preference.
    // A portal that is not running is not started.
    static void readDesktopColorScheme(
        QDBusConnection bus, QObject *context, std::function<void(std::optional<ColorScheme>)> done);
    // Asks for the portal's preference on `bus` and follows its changes from then on (those of
    // the portal only), without waiting for the bus.
    static void followDesktopAppearance(QDBusConnection bus);

    static Theme &instance();

signals:
    // The appearance changed: widgets repaint and re-read their colours.
    void colorSchemeChanged();

private:
    Theme() = default;
    void setSystemScheme(ColorScheme scheme);

    DesktopAppearance *appearance_ = nullptr; // the followed portal
};

} // namespace tesmar
