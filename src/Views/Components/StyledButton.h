#pragma once

#include <QPushButton>

#include "Views/Components/ButtonAppearance.h"

class QVariantAnimation;

namespace tesmar {

// The shared body of the two button styles: a rounded, padded label (with an optional symbol in
// front) in the headline font, that shrinks to 97 % while pressed with the quick animation.
class StyledButton : public QPushButton {
    Q_OBJECT

public:
    // A symbol name drawn before the text; empty for none.
    void setSymbol(const QString &name);
    const QString &symbol() const { return symbol_; }

    // While busy, a small spinning arc takes the symbol's place (the label says what runs, for
    // example "Scanning..."). Usually paired with disabling the button.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    // The scale the button is drawn at now (1 at rest, 0.97 fully pressed).
    double currentScale() const { return scale_; }
    // Whether the press scale is still on its way to where it goes.
    bool isScaling() const;
    ButtonAppearance appearance() const { return currentAppearance(); }
    // A click focuses the button without a ring; the ring is for the keyboard (FocusRing::showsOn).
    bool showsFocusRing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StyledButton(const QString &text, QWidget *parent);
    virtual ButtonAppearance currentAppearance() const = 0;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void animateScale(double target);

    bool hasLeadingGlyph() const { return busy_ || !symbol_.isEmpty(); }

    QString symbol_;
    bool busy_ = false;
    double spinnerAngle_ = 0; // degrees clockwise
    QVariantAnimation *spinner_ = nullptr;
    double scale_ = 1.0;
    QVariantAnimation *scaleAnimation_;
};

} // namespace tesmar
