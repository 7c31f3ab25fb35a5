#pragma once

#include <QRectF>

#include "Utilities/NamedColor.h"
#include "Views/Components/ThemeColors.h"

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QWidget;

namespace tesmar {

// How every control shows keyboard focus, and how it takes Return.
//
// The mark is a ring just inside the control's outline: a 2-pixel stroke in the focus colour with a
// 2-pixel line of the card colour inside it, so it stands out on a clear face, a tinted one and a
// face filled with the accent alike, in both schemes. On a coloured surface (the title bar's
// gradient, the status card) the ring is white.
//
// The ring shows only while the keyboard is in use (FocusVisibility): a control draws it when
// showsOn() says so, not whenever it has the focus.
//
// Return and Enter activate a focused button as Space does.
class FocusRing {
public:
    FocusRing() = delete;

    static constexpr double width = 2;

    // Whether `control` draws its ring now: it has the focus and the keyboard is in use.
    static bool showsOn(const QWidget &control);

    // A rounded rectangle inside `bounds`.
    static void paint(QPainter &painter, const QRectF &bounds, double radius, const NamedColor &ring = ThemeColors::focusRing());
    // A circle inside `bounds`.
    static void paintEllipse(QPainter &painter, const QRectF &bounds, const NamedColor &ring = ThemeColors::focusRing());

    // For a button's keyPressEvent: clicks it on Return or Enter (without Ctrl, Alt or Meta) and
    // takes the key; false for any other key, which the button handles as usual.
    static bool activateOnReturn(QAbstractButton &button, QKeyEvent *event);
    static bool isActivationKey(const QKeyEvent *event);
};

} // namespace tesmar
