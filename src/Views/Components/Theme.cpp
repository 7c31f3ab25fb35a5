#include "Views/Components/Theme.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>
#include <QStyleFactory>
#include <QVariantAnimation>

#include "Platform/DesktopAppearance.h"
#include "Views/Components/ColorCatalogue.h"
#include "Views/Components/Symbols.h"

namespace tesmar {

namespace {

struct SchemeState {
    std::optional<ColorScheme> override;
    std::optional<ColorScheme> system;
    bool installed = false;
};

SchemeState &schemeState()
{
    static SchemeState state;
    return state;
}

// Read once: the environment of a running process does not change its appearance.
std::optional<ColorScheme> environmentScheme()
{
    static const std::optional<ColorScheme> scheme = []() -> std::optional<ColorScheme> {
        const QByteArray value = qgetenv("TESMAR_COLOR_SCHEME").trimmed().toLower();
        if (value == "dark")
            return ColorScheme::dark;
        if (value == "light")
            return ColorScheme::light;
        return std::nullopt;
    }();
    return scheme;
}

ColorScheme schemeOfPalette(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    return window.lightness() < text.lightness() ? ColorScheme::dark : ColorScheme::light;
}

// The first installed family of the list, else the system's general or fixed font family.
QString firstInstalledFamily(std::initializer_list<const char *> candidates, QFontDatabase::SystemFont fallback)
{
    const QStringList families = QFontDatabase::families();
    for (const char *candidate : candidates) {
        const QString name = QString::fromLatin1(candidate);
        if (families.contains(name, Qt::CaseInsensitive))
            return name;
    }
    return QFontDatabase::systemFont(fallback).family();
}

struct Families {
    QString text;
    QString display;
    QString mono;
};

const Families &families()
{
    static const Families f = [] {
        Families result;
        result.text = firstInstalledFamily({"Inter", "Cantarell", "Noto Sans", "DejaVu Sans"}, QFontDatabase::GeneralFont);
        result.display = firstInstalledFamily({"Inter Display", "Inter", "Cantarell", "Noto Sans", "DejaVu Sans"},
            QFontDatabase::GeneralFont);
        result.mono = firstInstalledFamily({"JetBrains Mono", "DejaVu Sans Mono", "Noto Sans Mono"}, QFontDatabase::FixedFont);
        return result;
    }();
    return f;
}

// A damped spring (response 0.4 s, damping fraction 0.75) over a 0.7 s run, as an easing curve.
constexpr double springRunSeconds = 0.7;

qreal springEasing(qreal progress)
{
    if (progress >= 1.0)
        return 1.0;
    if (progress <= 0.0)
        return 0.0;
    constexpr double response = 0.4;
    constexpr double damping = 0.75;
    const double omega = 2.0 * M_PI / response;
    const double dampedOmega = omega * std::sqrt(1.0 - damping * damping);
    const double t = progress * springRunSeconds;
    const double decay = std::exp(-damping * omega * t);
    return 1.0 - decay * (std::cos(dampedOmega * t) + damping * omega / dampedOmega * std::sin(dampedOmega * t));
}

void logUnknownColour(const QString &name)
{
    static std::mutex mutex;
    static QSet<QString> reported;
    std::lock_guard lock(mutex);
    if (reported.contains(name))
        return;
    reported.insert(name);
    std::printf("[Theme] Unknown colour \"%s\"\n", qPrintable(name));
    std::fflush(stdout);
}

} // namespace

Theme &Theme::instance()
{
    static Theme *theme = new Theme; // lives for the whole run
    return *theme;
}

// Fonts

QFont Theme::font(qreal pixelSize, QFont::Weight weight, Design design)
{
    const Families &f = families();
    QString family = f.text;
    if (design == Design::monospaced)
        family = f.mono;
    else if (pixelSize >= 20)
        family = f.display;
    QFont font(family);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::clamp(pixelSize, 1.0, 1000.0)))));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (design == Design::monospaced)
        font.setStyleHint(QFont::Monospace);
    return font;
}

QFont Theme::withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

const QFont &Theme::fontTitle()
{
    static const QFont f = font(24, QFont::Bold, Design::rounded);
    return f;
}

const QFont &Theme::fontHeadline()
{
    static const QFont f = font(18, QFont::DemiBold, Design::rounded);
    return f;
}

const QFont &Theme::fontBody()
{
    static const QFont f = font(15, QFont::Normal, Design::rounded);
    return f;
}

const QFont &Theme::fontCaption()
{
    static const QFont f = font(12, QFont::Medium, Design::rounded);
    return f;
}

const QFont &Theme::fontMono()
{
    static const QFont f = font(14, QFont::Medium, Design::monospaced);
    return f;
}

// Animations

const Theme::Animation &Theme::springAnimation()
{
    static const Animation spring = [] {
        QEasingCurve curve;
        curve.setCustomType(springEasing);
        return Animation{static_cast<int>(springRunSeconds * 1000), curve};
    }();
    return spring;
}

const Theme::Animation &Theme::quickAnimation()
{
    static const Animation quick{200, QEasingCurve(QEasingCurve::OutCubic)};
    return quick;
}

void Theme::apply(QVariantAnimation &animation, const Animation &spec)
{
    animation.setDuration(spec.durationMs);
    animation.setEasingCurve(spec.easing);
}

// Appearance

ColorScheme Theme::colorScheme()
{
    if (const auto fromEnvironment = environmentScheme())
        return *fromEnvironment;
    const SchemeState &state = schemeState();
    if (state.override)
        return *state.override;
    if (state.system)
        return *state.system;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return schemeOfPalette(QGuiApplication::palette());
    return ColorScheme::light;
}

void Theme::setColorSchemeOverride(std::optional<ColorScheme> scheme)
{
    const ColorScheme before = colorScheme();
    schemeState().override = scheme;
    const ColorScheme after = colorScheme();
    if (schemeState().installed && before != after)
        QApplication::setPalette(palette(after));
    emit instance().colorSchemeChanged();
}

void Theme::setSystemScheme(ColorScheme scheme)
{
    const ColorScheme before = colorScheme();
    schemeState().system = scheme;
    const ColorScheme after = colorScheme();
    if (before == after)
        return;
    if (schemeState().installed)
        QApplication::setPalette(palette(after));
    emit colorSchemeChanged();
}

QColor Theme::color(const QString &name, double opacity)
{
    return color(NamedColor{name, opacity}, colorScheme());
}

QColor Theme::color(const NamedColor &named)
{
    return color(named, colorScheme());
}

QColor Theme::color(const NamedColor &named, ColorScheme scheme)
{
    std::optional<QColor> value = ColorCatalogue::shared().color(named.name, scheme);
    if (!value) {
        logUnknownColour(named.name);
        value = QColor(0x8E, 0x8E, 0x93);
    }
    QColor result = *value;
    const double opacity = std::isfinite(named.opacity) ? std::clamp(named.opacity, 0.0, 1.0) : 1.0;
    result.setAlphaF(static_cast<float>(result.alphaF() * opacity));
    return result;
}

ColorGradient Theme::heroGradientStops()
{
    return ColorGradient{{NamedColor{QStringLiteral("GradientHeroStart")}, NamedColor{QStringLiteral("GradientHeroMid")},
        NamedColor{QStringLiteral("GradientHeroEnd")}}};
}

QLinearGradient Theme::heroGradient(const QRectF &rect)
{
    return gradient(heroGradientStops(), rect);
}

QLinearGradient Theme::gradient(const ColorGradient &spec, const QRectF &rect)
{
    QLinearGradient result(rect.topLeft(), rect.bottomRight());
    const auto count = spec.stops.size();
    if (count == 0)
        return result;
    if (count == 1) {
        result.setColorAt(0, color(spec.stops.front()));
        result.setColorAt(1, color(spec.stops.front()));
        return result;
    }
    for (std::size_t i = 0; i < count; ++i)
        result.setColorAt(static_cast<double>(i) / static_cast<double>(count - 1), color(spec.stops[i]));
    return result;
}

QPalette Theme::palette(ColorScheme scheme)
{
    auto c = [scheme](const char *name, double opacity = 1.0) {
        return color(NamedColor{QString::fromLatin1(name), opacity}, scheme);
    };
    QPalette p;
    const QColor window = c("BackgroundPrimary");
    const QColor base = c("BackgroundCard");
    const QColor text = c("TextPrimary");
    const QColor secondary = c("TextSecondary");
    const QColor border = c("BorderSubtle");
    const QColor accent = c("PrimaryPurple");
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, c("BackgroundSecondary"));
        p.setColor(group, QPalette::Button, base);
        p.setColor(group, QPalette::Light, scheme == ColorScheme::dark ? border.lighter(130) : QColor(Qt::white));
        p.setColor(group, QPalette::Midlight, border);
        p.setColor(group, QPalette::Mid, border.darker(scheme == ColorScheme::dark ? 80 : 115));
        p.setColor(group, QPalette::Dark, border.darker(scheme == ColorScheme::dark ? 70 : 140));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, scheme == ColorScheme::dark ? 160 : 60));
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::WindowText, disabled ? secondary : text);
        p.setColor(group, QPalette::Text, disabled ? secondary : text);
        p.setColor(group, QPalette::ButtonText, disabled ? secondary : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
    }
    return p;
}

void Theme::install(QApplication &app)
{
    SchemeState &state = schemeState();
    if (state.installed)
        return;
    // The desktop's own palette tells light from dark until the portal says otherwise.
    state.system = schemeOfPalette(QGuiApplication::palette());
    Symbols::ensureFontLoaded();
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    followDesktopAppearance(QDBusConnection::sessionBus());
    state.installed = true;
    QApplication::setPalette(palette(colorScheme()));
    app.setFont(fontBody());
}

namespace {

std::optional<ColorScheme> schemeOfPreference(DesktopAppearance::Preference preference)
{
    switch (preference) {
    case DesktopAppearance::Preference::dark:
        return ColorScheme::dark;
    case DesktopAppearance::Preference::light:
        return ColorScheme::light;
    case DesktopAppearance::Preference::none:
        break;
    }
    return std::nullopt;
}

} // namespace

void Theme::readDesktopColorScheme(
    QDBusConnection bus, QObject *context, std::function<void(std::optional<ColorScheme>)> done)
{
    DesktopAppearance::read(std::move(bus), context,
        [done = std::move(done)](DesktopAppearance::Preference preference) { done(schemeOfPreference(preference)); });
}

void Theme::followDesktopAppearance(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    Theme &theme = instance();
    // The answers of a portal no longer followed go with it.
    delete theme.appearance_;
    theme.appearance_ = new DesktopAppearance(std::move(bus), &theme);
    connect(theme.appearance_, &DesktopAppearance::preferenceRead, &theme, [](DesktopAppearance::Preference preference) {
        if (const auto scheme = schemeOfPreference(preference))
            instance().setSystemScheme(*scheme);
    });
    // A change to no preference is a change to light.
    connect(theme.appearance_, &DesktopAppearance::preferenceChanged, &theme, [](DesktopAppearance::Preference preference) {
        instance().setSystemScheme(schemeOfPreference(preference).value_or(ColorScheme::light));
    });
}

} // namespace tesmar
