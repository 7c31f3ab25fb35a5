#include "Views/Components/ThemedLabel.h"

#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

ThemedLabel::ThemedLabel(QWidget *parent) : ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textPrimary(), parent) {}

ThemedLabel::ThemedLabel(const QString &text, const QFont &font, NamedColor color, QWidget *parent)
    : QLabel(parent), color_(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    applyColor();
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, &ThemedLabel::applyColor);
}

void ThemedLabel::setColor(NamedColor color)
{
    if (color == color_)
        return;
    color_ = std::move(color);
    applyColor();
}

void ThemedLabel::applyColor()
{
    QPalette p = palette();
    const QColor c = Theme::color(color_);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

} // namespace tesmar
