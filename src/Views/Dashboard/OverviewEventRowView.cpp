#include "Views/Dashboard/OverviewEventRowView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/IconTile.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

OverviewEventRowView::OverviewEventRowView(EventRowModel model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)), icon_(new IconTile(model_.icon, model_.severityColor, 32, 8, 14)),
      title_(new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary())),
      cause_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary())),
      time_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary())),
      duration_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary()))
{
    setObjectName(QStringLiteral("eventRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(cause_);
    row->addLayout(texts, 1);
    auto *times = new QVBoxLayout;
    times->setSpacing(2);
    time_->setAlignment(Qt::AlignRight);
    duration_->setAlignment(Qt::AlignRight);
    times->addWidget(time_);
    times->addWidget(duration_);
    row->addLayout(times);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    apply();
}

void OverviewEventRowView::setModel(EventRowModel model)
{
    if (model == model_)
        return;
    model_ = std::move(model);
    apply();
}

void OverviewEventRowView::apply()
{
    icon_->setSymbol(model_.icon);
    icon_->setColor(model_.severityColor);
    title_->setText(model_.title);
    cause_->setText(model_.subtitle);
    time_->setText(model_.timeText);
    duration_->setText(model_.durationText);
    duration_->setColor(model_.durationColor);
}

void OverviewEventRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool dark = Theme::colorScheme() == ColorScheme::dark;
    // The faint tint disappears on a dark card; the secondary background reads the same there.
    painter.setBrush(Theme::color(dark ? ThemeColors::backgroundSecondary() : model_.rowBackground()));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

} // namespace tesmar
