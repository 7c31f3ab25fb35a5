#include "Views/Components/SearchBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

SearchBox::Look SearchBox::standard()
{
    return Look{ThemeColors::primaryPurple(0.05), 16, QMargins(10, 8, 8, 8), 13, Theme::fontBody()};
}

SearchBox::SearchBox(QLineEdit *edit, Look look, QWidget *parent) : QWidget(parent), edit_(edit), look_(std::move(look))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(look_.padding);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), look_.symbolFontSize, ThemeColors::textSecondary()), 0,
        Qt::AlignVCenter);
    edit_->setFrame(false);
    edit_->setFont(look_.font);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(edit_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyColors();
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] {
        applyColors();
        update();
    });
    edit_->installEventFilter(this);
}

void SearchBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(edit_->hasFocus() ? QPen(Theme::color(ThemeColors::primaryPurple(0.5)), 1) : Qt::NoPen);
    painter.setBrush(Theme::color(look_.fill));
    const double radius = std::min(look_.cornerRadius, bounds.height() / 2);
    painter.drawRoundedRect(bounds, radius, radius);
}

bool SearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void SearchBox::applyColors()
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
