#include "Views/Components/SearchBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

SearchBox::SearchBox(QLineEdit *edit, PaintSurface paintSurface, QMargins padding, int spacing, QWidget *trailing,
    QWidget *parent)
    : SearchBox(edit, QStringLiteral("magnifyingglass"), std::move(paintSurface), padding, spacing, trailing, parent)
{
}

SearchBox::SearchBox(QLineEdit *edit, const QString &symbol, PaintSurface paintSurface, QMargins padding, int spacing,
    QWidget *trailing, QWidget *parent)
    : QWidget(parent), edit_(edit), paintSurface_(std::move(paintSurface))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(spacing);
    if (!symbol.isEmpty())
        row->addWidget(new SymbolView(symbol, 13, ThemeColors::textSecondary()), 0, Qt::AlignVCenter);
    edit_->setFrame(false);
    edit_->setFont(Theme::fontBody());
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(edit_, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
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
    if (paintSurface_)
        paintSurface_(painter, QRectF(rect()), edit_->hasFocus());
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
