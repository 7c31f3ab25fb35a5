#include "Views/Components/RoundedTextField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

RoundedTextField::RoundedTextField(const QString &placeholder, const QString &symbol, Style style, QWidget *parent)
    : QWidget(parent), style_(style), edit_(new QLineEdit)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(symbol.isEmpty() ? 12 : 10, 8, 8, 8);
    row->setSpacing(6);
    if (!symbol.isEmpty())
        row->addWidget(new SymbolView(symbol, 13, ThemeColors::textSecondary()), 0, Qt::AlignVCenter);
    edit_->setFrame(false);
    edit_->setFont(Theme::fontBody());
    edit_->setPlaceholderText(placeholder);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(edit_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(edit_);
    applyColors();
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] {
        applyColors();
        update();
    });
    edit_->installEventFilter(this);
}

void RoundedTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = edit_->hasFocus();
    const QRectF bounds = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (style_ == Style::outlined)
        painter.setPen(QPen(Theme::color(focused ? ThemeColors::primaryPurple(0.8) : ThemeColors::borderSubtle()), focused ? 1.5 : 1));
    else
        painter.setPen(focused ? QPen(Theme::color(ThemeColors::primaryPurple(0.5)), 1) : Qt::NoPen);
    painter.setBrush(Theme::color(ThemeColors::primaryPurple(0.05)));
    const double radius = style_ == Style::outlined ? 10 : 16;
    painter.drawRoundedRect(bounds, radius, radius);
}

bool RoundedTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void RoundedTextField::applyColors()
{
    QPalette p = edit_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Theme::textPrimary());
    p.setColor(QPalette::PlaceholderText, Theme::textSecondary());
    p.setColor(QPalette::Highlight, Theme::color(ThemeColors::primaryPurple(0.35)));
    p.setColor(QPalette::HighlightedText, Theme::textPrimary());
    edit_->setPalette(p);
}

} // namespace tesmar
