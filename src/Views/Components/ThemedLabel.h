#pragma once

#include <vector>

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
    // Kept for the text as it stands: QLabel measures a wrapped text anew at every question, and
    // a layout asks again, for each width it tries, whenever anything in it changed (a figure
    // beside the text), so an unchanged sentence would be laid out again and again.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    // The width the digits of the text lack to be all as wide as the widest.
    int figureRoom() const;

    NamedColor color_;
    bool figuresKeepWidth_ = false;
    mutable QString roomFor_;
    mutable QFont roomFont_;
    mutable int room_ = 0;
    // What the heights were measured for, and the last few widths asked about.
    struct Measured {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::PlainText;
        int dpi = 0;
        bool operator==(const Measured &) const = default;
    };
    mutable Measured measured_;
    mutable std::vector<std::pair<int, int>> heights_;
};

} // namespace tesmar
