#pragma once

#include <QAbstractButton>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A borderless button that is just a symbol (the title bar's export and settings buttons). It
// brightens under the pointer and dims while pressed; a soft round tint marks hover, a round focus
// ring keyboard focus. Return activates it as Space does.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(QString symbol, double fontSize, NamedColor color, QWidget *parent = nullptr);

    const QString &symbol() const { return symbol_; }
    // The focus ring's colour (the focus colour by default; white on a coloured surface).
    void setFocusRingColor(NamedColor color) { focusRing_ = std::move(color); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString symbol_;
    double glyphBox_;
    NamedColor color_;
    NamedColor focusRing_;
};

} // namespace tesmar
