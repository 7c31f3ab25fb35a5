#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tesmar {

// The scrolling body of a tool screen: a vertical scroll area (no frame, no horizontal scrolling,
// transparent) whose content is a column padded 24 with 24 between its items, kept to the top.
class ScrollingColumn : public QScrollArea {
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
