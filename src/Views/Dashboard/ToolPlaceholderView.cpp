#include "Views/Dashboard/ToolPlaceholderView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

namespace {

// The tool's symbol in white on a disc of the hero gradient.
class GradientDisc : public QWidget {
public:
    GradientDisc(QString symbol, int size) : symbol_(std::move(symbol))
    {
        setFixedSize(size, size);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::heroGradient(bounds));
        painter.drawEllipse(bounds);
        const double glyph = bounds.width() * 0.46;
        Symbols::paint(painter, QRectF(bounds.center().x() - glyph / 2, bounds.center().y() - glyph / 2, glyph, glyph), symbol_,
            Qt::white, 0.02);
    }

private:
    QString symbol_;
};

} // namespace

ToolPlaceholderView::ToolPlaceholderView(DashboardTab tab, QString summary, QWidget *parent) : QWidget(parent), tab_(tab)
{
    setObjectName(QStringLiteral("toolPlaceholder"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new Card(24);
    card->setMinimumHeight(360);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new GradientDisc(icon(tab), 72), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    title_ = new ThemedLabel(text(tab), Theme::fontTitle(), ThemeColors::textPrimary());
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    column->addSpacing(8);
    summary_ = new ThemedLabel(std::move(summary), Theme::fontBody(), ThemeColors::textSecondary());
    summary_->setAlignment(Qt::AlignHCenter);
    summary_->setWordWrap(true);
    summary_->setContentsMargins(48, 0, 48, 0);
    column->addWidget(summary_);
    column->addStretch(1);
    outer->addWidget(card);
    outer->addStretch(1);
}

QString ToolPlaceholderView::titleText() const { return title_->text(); }

QString ToolPlaceholderView::summaryText() const { return summary_->text(); }

} // namespace tesmar
