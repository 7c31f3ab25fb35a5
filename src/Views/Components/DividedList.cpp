#include "Views/Components/DividedList.h"

#include <QVBoxLayout>

#include "Views/Components/Divider.h"

namespace tesmar {

DividedList::DividedList(QWidget *parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

void DividedList::setRows(const std::vector<QWidget *> &rows)
{
    while (QLayoutItem *item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column_->addWidget(new Divider);
        column_->addWidget(rows[i]);
    }
    rows_ = static_cast<int>(rows.size());
}

} // namespace tesmar
