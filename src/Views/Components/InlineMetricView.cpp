#include "Views/Components/InlineMetricView.h"

#include <QHBoxLayout>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

InlineMetricView::InlineMetricView(
    const QString &label, const QString &value, std::optional<QString> icon, NamedColor valueColor, QWidget *parent)
    : QWidget(parent),
      icon_(new SymbolView(icon.value_or(QString()), 12, ThemeColors::textSecondary(), this)),
      label_(new ThemedLabel(label, Theme::fontCaption(), ThemeColors::textSecondary(), this)),
      value_(new ThemedLabel(value, Theme::withWeight(Theme::fontBody(), QFont::Medium), std::move(valueColor), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    icon_->setFixedWidth(16);
    icon_->setVisible(icon.has_value());
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(icon_);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(value_);
}

void InlineMetricView::setLabel(const QString &label) { label_->setText(label); }
void InlineMetricView::setValue(const QString &value) { value_->setText(value); }
void InlineMetricView::setValueColor(NamedColor color) { value_->setColor(std::move(color)); }

void InlineMetricView::setIcon(std::optional<QString> icon)
{
    icon_->setSymbol(icon.value_or(QString()));
    icon_->setVisible(icon.has_value());
}

QString InlineMetricView::label() const { return label_->text(); }
QString InlineMetricView::value() const { return value_->text(); }

std::optional<QString> InlineMetricView::icon() const
{
    if (icon_->isHidden())
        return std::nullopt;
    return icon_->symbol();
}

NamedColor InlineMetricView::valueColor() const { return value_->color(); }

} // namespace tesmar
