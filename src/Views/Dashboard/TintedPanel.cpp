#include "Views/Dashboard/TintedPanel.h"

#include <QVBoxLayout>

namespace tesmar {

TintedPanel::TintedPanel(NamedColor fill, double cornerRadius, int padding, QWidget *parent)
    : FilledPanel(std::move(fill), cornerRadius, parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
}

} // namespace tesmar
