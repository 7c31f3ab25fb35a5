#pragma once

#include <QMargins>
#include <QWidget>

#include "Utilities/NamedColor.h"

class QLineEdit;

namespace tesmar {

// A search field's rounded box with a magnifying glass in front of the text. It takes a line
// edit, draws it frameless on its own fill and outlines itself in purple while the edit has focus.
class SearchBox : public QWidget {
    Q_OBJECT

public:
    struct Look {
        NamedColor fill;
        double cornerRadius = 16;
        QMargins padding;
        double symbolFontSize = 13;
        QFont font;
    };

    // The timeline's look: a faint purple box, radius 16, in the body font.
    static Look standard();

    SearchBox(QLineEdit *edit, Look look, QWidget *parent = nullptr);
    explicit SearchBox(QLineEdit *edit, QWidget *parent = nullptr) : SearchBox(edit, standard(), parent) {}

    QLineEdit *edit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColors();

    QLineEdit *edit_;
    Look look_;
};

} // namespace tesmar
