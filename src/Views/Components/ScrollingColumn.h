#pragma once

#include "Views/Components/PlainScrollArea.h"

class QVBoxLayout;

namespace tesmar {

// The scrolling body of a tool screen: a plain vertical scroll area whose content is a column
// padded 24 with 24 between its items, kept to the top.
class ScrollingColumn : public PlainScrollArea {
    Q_OBJECT

public:
    explicit ScrollingColumn(QWidget *parent = nullptr);

    // Items go here; a stretch after them keeps them at the top.
    QVBoxLayout *column() const { return column_; }
    void scrollToTop();

private:
    QVBoxLayout *column_;
};

} // namespace tesmar
