#include "Views/Components/ThemedLabel.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>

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

void ThemedLabel::setFiguresKeepWidth(bool keep)
{
    if (keep == figuresKeepWidth_)
        return;
    figuresKeepWidth_ = keep;
    updateGeometry();
}

int ThemedLabel::figureRoom() const
{
    if (!figuresKeepWidth_ || wordWrap())
        return 0;
    const QString shown = text();
    if (shown == roomFor_ && font() == roomFont_)
        return room_;
    const QFontMetrics metrics(font());
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest))
            widest = QChar(d);
    QString widened = shown;
    for (QChar &c : widened)
        if (c >= u'0' && c <= u'9')
            c = widest;
    // Measured as the label measures its text, so that the sum is the same whatever the digits.
    const auto measure = [&](const QString &t) {
        return metrics.boundingRect(QRect(0, 0, 2000, 2000), static_cast<int>(alignment()), t).width();
    };
    roomFor_ = shown;
    roomFont_ = font();
    room_ = std::max(0, measure(widened) - measure(shown));
    return room_;
}

QSize ThemedLabel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(figureRoom(), 0);
}

QSize ThemedLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(figureRoom(), 0);
}

int ThemedLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return QLabel::heightForWidth(width); // a picture, or nothing
    Measured now{text(), font(), contentsMargins(), margin(), indent(), alignment(), wordWrap(), textFormat(), logicalDpiY()};
    if (!(now == measured_)) {
        measured_ = std::move(now);
        heights_.clear();
    }
    for (const auto &[w, h] : heights_)
        if (w == width)
            return h;
    const int height = QLabel::heightForWidth(width);
    // A layout tries a few widths (the minimum, the hint, the one it gives).
    constexpr std::size_t kept = 4;
    if (heights_.size() == kept)
        heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

void ThemedLabel::changeEvent(QEvent *event)
{
    // What the font's measures rest on beyond the font itself.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        heights_.clear();
    QLabel::changeEvent(event);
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
