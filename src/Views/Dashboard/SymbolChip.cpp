#include "Views/Dashboard/SymbolChip.h"

#include <QHBoxLayout>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

SymbolChip::SymbolChip(const QString &symbol, const QString &text, Look look, QWidget *parent)
    : RowButton(look.padding, look.cornerRadius, parent)
{
    row()->setSpacing(look.spacing);
    symbol_ = add(new SymbolView(symbol, look.symbolFontSize, ThemeColors::textSecondary()));
    label_ = add(new ThemedLabel(text, Theme::withWeight(Theme::fontCaption(), QFont::Medium), ThemeColors::textSecondary()));
    setAccessibleName(text);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolChip::setSelected(bool selected)
{
    selected_ = selected;
    setChecked(selected);
    const NamedColor foreground = selected ? ThemeColors::primaryPurple() : ThemeColors::textSecondary();
    symbol_->setColor(foreground);
    label_->setColor(foreground);
    setBackground(selected ? ThemeColors::primaryPurple(0.1) : ThemeColors::clear());
}

QString SymbolChip::text() const { return label_->text(); }

} // namespace tesmar
