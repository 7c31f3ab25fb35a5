#pragma once

#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A symbol on a rounded square tinted with its own colour at 12 %: the icon tiles of metric
// cards and event rows (28 × 28, radius 8, symbol for a 14 pt font by default).
class IconTile : public QWidget {
    Q_OBJECT

public:
    IconTile(QString symbol, NamedColor color, int side = 28, double cornerRadius = 8, double fontSize = 14,
        QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setColor(NamedColor color);
    const QString &symbol() const { return symbol_; }
    const NamedColor &color() const { return color_; }

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    NamedColor color_;
    int side_;
    double cornerRadius_;
    double glyphBox_;
};

} // namespace tesmar
