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

private:
    void applyColor();

    NamedColor color_;
};

} // namespace tesmar
