#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tesmar {

// Whether focus rings show: they are for the keyboard. Rings show once the focus moved by Tab,
// Backtab or a shortcut, or a key was pressed (without Ctrl, Alt or Meta), and hide at the next
// mouse press anywhere in the application. So a ring never stays on one control after the mouse
// chose another, also where a click moves no focus (the sidebars' tabs take focus by Tab only).
// Focus set by the program, a window coming back and a popup closing leave it as it is.
//
// One per application, watching its events from the first use on (controls ask while they paint,
// before any input reaches them). Main thread only.
class FocusVisibility : public QObject {
    Q_OBJECT

public:
    static FocusVisibility &instance();

    bool keyboardInUse() const { return keyboardInUse_; }

    // Whether `widget` draws its focus ring now: it has the focus and the keyboard is in use.
    static bool showsRing(const QWidget &widget);

signals:
    // The keyboard came into use or went out of it; the focused control has been asked to repaint.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusVisibility();
    void set(bool keyboardInUse);

    bool keyboardInUse_ = false;
    QPointer<QWidget> leaving_; // the widget that lost the focus last
};

} // namespace tesmar
