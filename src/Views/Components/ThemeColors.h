#pragma once

#include <QString>

#include "Utilities/NamedColor.h"

namespace tesmar {

// The catalogue's colour names as values that presenters hand to widgets. Plain data: resolving a
// name to a light or dark value is the widget's business (Theme::color).
namespace ThemeColors {

inline NamedColor named(const char *name, double opacity = 1.0) { return {QString::fromLatin1(name), opacity}; }

inline NamedColor statusGood(double opacity = 1.0) { return named("StatusGood", opacity); }
inline NamedColor statusWarning(double opacity = 1.0) { return named("StatusWarning", opacity); }
inline NamedColor statusBad(double opacity = 1.0) { return named("StatusBad", opacity); }
inline NamedColor textPrimary(double opacity = 1.0) { return named("TextPrimary", opacity); }
inline NamedColor textSecondary(double opacity = 1.0) { return named("TextSecondary", opacity); }
inline NamedColor backgroundPrimary(double opacity = 1.0) { return named("BackgroundPrimary", opacity); }
inline NamedColor backgroundSecondary(double opacity = 1.0) { return named("BackgroundSecondary", opacity); }
inline NamedColor backgroundCard(double opacity = 1.0) { return named("BackgroundCard", opacity); }
inline NamedColor borderSubtle(double opacity = 1.0) { return named("BorderSubtle", opacity); }
inline NamedColor cardShadow(double opacity = 1.0) { return named("CardShadow", opacity); }
inline NamedColor primaryPurple(double opacity = 1.0) { return named("PrimaryPurple", opacity); }
inline NamedColor accentYellow(double opacity = 1.0) { return named("AccentYellow", opacity); }
inline NamedColor accentCoral(double opacity = 1.0) { return named("AccentCoral", opacity); }
inline NamedColor accentOrange(double opacity = 1.0) { return named("AccentOrange", opacity); }
inline NamedColor chartGridLine(double opacity = 1.0) { return named("ChartGridLine", opacity); }
// Keyboard focus (see FocusRing).
inline NamedColor focusRing(double opacity = 1.0) { return named("FocusRing", opacity); }
inline NamedColor gradientHeroStart(double opacity = 1.0) { return named("GradientHeroStart", opacity); }
inline NamedColor gradientHeroMid(double opacity = 1.0) { return named("GradientHeroMid", opacity); }
inline NamedColor gradientHeroEnd(double opacity = 1.0) { return named("GradientHeroEnd", opacity); }
// The system's neutral grey, white and transparent.
inline NamedColor systemGray(double opacity = 1.0) { return named("SystemGray", opacity); }
inline NamedColor white(double opacity = 1.0) { return named("White", opacity); }
inline NamedColor clear() { return named("Clear", 1.0); }

} // namespace ThemeColors

} // namespace tesmar
