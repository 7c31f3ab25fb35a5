#include "Views/Components/PlainScrollArea.h"

namespace tesmar {

PlainScrollArea::PlainScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

QWidget *PlainScrollArea::setContent(QWidget *content)
{
    QWidget *previous = takeWidget();
    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    return previous;
}

} // namespace tesmar
