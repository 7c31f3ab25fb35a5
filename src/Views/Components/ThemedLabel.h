#pragma once

#include <QLabel>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A label in a catalogue colour that follows the appearance. It always shows its text as plain
// text: names and addresses that come from the network or the store are never read as markup.
class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ThemedLabel(QWidget *parent = nullptr);
    ThemedLabel(const QString &text, const QFont &font, NamedColor color, QWidget *parent = nullptr);

    void setColor(NamedColor color);
    const NamedColor &color() const { return color_; }

    // For a figure that changes with every check (a latency, a count): the label asks for the
    // width of its text with every digit as wide as the font's widest, so a new value with as many
    // digits leaves the layout around it, and the widgets beside it, where they were.
    void setFiguresKeepWidth(bool keep);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void applyColor();
    // The width the digits of the text lack to be all as wide as the widest.
    int figureRoom() const;

    NamedColor color_;
    bool figuresKeepWidth_ = false;
    mutable QString roomFor_;
    mutable QFont roomFont_;
    mutable int room_ = 0;
};

} // namespace tesmar
