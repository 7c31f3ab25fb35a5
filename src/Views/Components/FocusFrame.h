#pragma once

#include <QPointer>
#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// The focus ring over a widget that takes focus but whose face is covered by its children, such as
// a scroll area whose page can be scrolled with the keys: a transparent layer on top of the widget,
// shown while it has the focus and the keyboard is in use (a click into the page focuses it without
// the ring, and a click anywhere hides it).
// It belongs to the widget and follows its size.
class FocusFrame : public QWidget {
    Q_OBJECT

public:
    explicit FocusFrame(QWidget *target, double radius = 0);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> target_;
    double radius_;
};

} // namespace tesmar
