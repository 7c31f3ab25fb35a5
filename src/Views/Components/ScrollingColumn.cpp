#include "Views/Components/ScrollingColumn.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace tesmar {

ScrollingColumn::ScrollingColumn(QWidget *parent) : PlainScrollArea(parent)
{
    auto *content = new QWidget;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    column_ = new QVBoxLayout;
    column_->setSpacing(24);
    outer->addLayout(column_);
    outer->addStretch(1);
    setContent(content);
}

void ScrollingColumn::scrollToTop() { verticalScrollBar()->setValue(0); }

} // namespace tesmar
