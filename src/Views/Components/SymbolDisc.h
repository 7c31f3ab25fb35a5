#pragma once

#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A filled circle with an optional symbol centred on it: event badges, device type badges, status
// dots, emblems of empty states. Clicks pass through it.
class SymbolDisc : public QWidget {
    Q_OBJECT

public:
    explicit SymbolDisc(int side, QWidget *parent = nullptr);

    // `symbolFontSize` sizes the symbol like text (see SymbolView); `weight` thickens its strokes.
    void set(NamedColor fill, QString symbol = {}, NamedColor symbolColor = {}, double symbolFontSize = 0, double weight = 0.03);
    const NamedColor &fill() const { return fill_; }
    const QString &symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NamedColor fill_;
    QString symbol_;
    NamedColor symbolColor_;
    double symbolFontSize_ = 0;
    double weight_ = 0.03;
};

} // namespace tesmar
