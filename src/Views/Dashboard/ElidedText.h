#pragma once

#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// One line of plain text in a catalogue colour that ends in "…" when it does not fit; the whole
// text is its tool tip then. Texts from the store or the network are drawn as they are, never as
// markup.
class ElidedText : public QWidget {
    Q_OBJECT

public:
    ElidedText(const QString &text, const QFont &font, NamedColor color, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return text_; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    QString text_;
    NamedColor color_;
};

} // namespace tesmar
