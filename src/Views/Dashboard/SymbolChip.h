#pragma once

#include "Views/Dashboard/RowButton.h"

namespace tesmar {

class SymbolView;
class ThemedLabel;

// A selectable chip of a symbol beside a caption: purple on a light purple tint while selected,
// secondary text on nothing otherwise. The WiFi screen's tab bar and the history's filter chips.
// Clicking only emits clicked(): the screen decides what is selected and calls setSelected().
class SymbolChip : public RowButton {
    Q_OBJECT

public:
    struct Look {
        QMargins padding;
        double cornerRadius = 12;
        int spacing = 4;
        double symbolFontSize = 10;
    };

    SymbolChip(const QString &symbol, const QString &text, Look look, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString text() const;

private:
    SymbolView *symbol_;
    ThemedLabel *label_;
    bool selected_ = false;
};

} // namespace tesmar
