#include "Views/Components/ScrollingColumn.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace tesmar {

ScrollingColumn::ScrollingColumn(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    column_ = new QVBoxLayout;
    column_->setSpacing(24);
    outer->addLayout(column_);
    outer->addStretch(1);
    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
}

void ScrollingColumn::scrollToTop() { verticalScrollBar()->setValue(0); }

} // namespace tesmar
