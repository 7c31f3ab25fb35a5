#pragma once

#include <QAbstractButton>

#include "Utilities/NamedColor.h"

namespace tesmar {

// One choice of a row of exclusive choices: the timeline's filter chips, the export sheet's time
// ranges (a label on a rounded pill) and its format tiles (a symbol over a label on a rounded
// square). The chosen one is white on purple; the others are tinted. Clicking only emits clicked():
// the screen decides what is chosen and calls setChosen().
class ChoiceChip : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QMargins padding;
        double cornerRadius = 12;
        NamedColor idleText;  // the label's colour when not chosen
        NamedColor idleFill;  // the fill when not chosen
        QSize fixedSize;      // tiles: 80 × 80; chips: none (the label's size)
        QString symbol;       // tiles: drawn above the label at `symbolFontSize`
        double symbolFontSize = 24;
    };

    // A pill: caption medium, padded 12 × 6 (timeline) or 16 × 8 (export), radius 12.
    static Look pill(QMargins padding, NamedColor idleText, NamedColor idleFill);
    // An 80 × 80 tile with a symbol over the label, radius 16.
    static Look tile(const QString &symbol);

    ChoiceChip(const QString &label, Look look, QWidget *parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    Look look_;
    bool chosen_ = false;
};

} // namespace tesmar
