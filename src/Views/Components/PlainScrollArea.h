#pragma once

#include <QScrollArea>

namespace tesmar {

// A vertical scroll area on its parent's background: no frame, no horizontal scroll bar, a
// transparent viewport, and content that draws no background of its own.
class PlainScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit PlainScrollArea(QWidget *parent = nullptr);

    // Takes the content (a widget whose layout sizes it), replacing the previous one, which is
    // handed back to the caller.
    QWidget *setContent(QWidget *content);
};

} // namespace tesmar
