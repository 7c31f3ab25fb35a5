#pragma once

#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// One symbol in a catalogue colour, sized like text: `fontSize` is the size of the font the symbol
// stands in for, and the glyph box is a quarter larger so it matches the text's visual weight.
// The widget is as large as the glyph box unless given a fixed size; the glyph stays centred.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(QString symbol, double fontSize, NamedColor color, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setColor(NamedColor color);
    void setFontSize(double fontSize);
    // Rotation of the glyph about its centre, in degrees clockwise.
    void setRotation(double degrees);
    // Stroke thickening as a fraction of the glyph box (see Symbols::paint); 0.04 reads as bold.
    void setWeight(double weight);

    const QString &symbol() const { return symbol_; }
    const NamedColor &color() const { return color_; }
    double glyphBox() const { return glyphBox_; }

    // The glyph box that stands in for a font of the given size.
    static double glyphBoxForFontSize(double fontSize);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    NamedColor color_;
    double glyphBox_;
    double rotation_ = 0;
    double weight_ = 0;
};

} // namespace tesmar
