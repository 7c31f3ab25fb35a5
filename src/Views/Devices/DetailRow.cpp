#include "Views/Devices/DetailRow.h"

#include <QHBoxLayout>

#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/PlainToolTip.h"

namespace tesmar {

DetailRow::DetailRow(const DeviceDetailModel::Row &row, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    label_ = new ThemedLabel(row.label, Theme::fontCaption(), ThemeColors::textSecondary());
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    const QFont font = row.isMono ? Theme::font(13, QFont::Medium, Theme::Design::monospaced) : Theme::fontBody();
    value_ = new ThemedLabel(row.value, font, row.valueColor);
    value_->setObjectName(QStringLiteral("detailValue"));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setCursor(Qt::IBeamCursor);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One line that takes the room left; a value longer than that (a long host name) is cut at
    // its start, and shown whole in the tool tip and when selected and copied.
    value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value_->setMinimumWidth(40);
    value_->setToolTip(plainToolTip(row.value));
    layout->addWidget(value_, 1);
}

QString DetailRow::labelText() const { return label_->text(); }

QString DetailRow::valueText() const { return value_->text(); }

} // namespace tesmar
