#include "Views/Components/MetricCardView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/IconTile.h"
#include "Views/Components/SparklineView.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

MetricCardView::MetricCardView(const QString &title, const QString &value, const QString &unit, const QString &icon,
    NamedColor color, Trend trend, std::vector<double> sparklineData, QWidget *parent)
    : MetricCardView(MetricCardModel{title, value, unit, icon, std::move(color), trend, std::move(sparklineData)}, parent)
{
}

MetricCardView::MetricCardView(MetricCardModel model, QWidget *parent)
    : Card(16, parent), model_(std::move(model)),
      iconTile_(new IconTile(model_.icon, model_.color, 28, 8, 14)),
      title_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary())),
      trendArrow_(new SymbolView(QString(), 10, ThemeColors::textSecondary())),
      value_(new ThemedLabel(QString(), Theme::font(28, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary())),
      unit_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary())),
      sparkline_(new SparklineView({}, model_.color))
{
    QVBoxLayout *column = contentLayout();
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(iconTile_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(trendArrow_);
    column->addLayout(header);

    // The value and unit share their text baseline: the unit is lifted by the difference of the
    // two fonts' descents.
    auto *values = new QHBoxLayout;
    values->setSpacing(4);
    values->addWidget(value_, 0, Qt::AlignBottom);
    const int lift = std::max(0, QFontMetrics(value_->font()).descent() - QFontMetrics(unit_->font()).descent());
    unit_->setContentsMargins(0, 0, 0, lift);
    values->addWidget(unit_, 0, Qt::AlignBottom);
    values->addStretch(1);
    column->addLayout(values);

    trendArrow_->setWeight(0.04);
    sparkline_->setFixedHeight(30);
    column->addWidget(sparkline_);
    column->addStretch(1); // cards stretched to a row's height keep their content at the top
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    apply();
}

void MetricCardView::setModel(MetricCardModel model)
{
    if (model == model_)
        return;
    model_ = std::move(model);
    apply();
}

void MetricCardView::apply()
{
    iconTile_->setSymbol(model_.icon);
    iconTile_->setColor(model_.color);
    title_->setText(model_.title);
    const auto arrow = model_.trendArrow();
    trendArrow_->setSymbol(arrow.value_or(QString()));
    trendArrow_->setColor(model_.trendColor());
    trendArrow_->setVisible(arrow.has_value());
    value_->setText(model_.value);
    unit_->setText(model_.unit);
    sparkline_->setData(model_.sparklineData);
    sparkline_->setColor(model_.color);
    sparkline_->setVisible(model_.showsSparkline());
}

bool MetricCardView::showsTrendArrow() const { return !trendArrow_->isHidden(); }
bool MetricCardView::showsSparkline() const { return !sparkline_->isHidden(); }
QString MetricCardView::valueText() const { return value_->text(); }
QString MetricCardView::unitText() const { return unit_->text(); }

} // namespace tesmar
