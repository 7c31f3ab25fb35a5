#pragma once

#include <vector>

#include <QObject>
#include <QPointer>

class QWidget;

namespace tesmar {

// Up and Down move the keyboard focus between the items of one list (a sidebar's tabs) and stop
// at its ends, instead of leaving the list for whatever follows it in the window's focus chain;
// Left and Right do the same, as on any button. Hidden and disabled items are passed over, and a
// list inside a scroll area scrolls to the item that takes the focus. Every other key stays the
// item's own. Belongs to `parent`.
class ArrowKeyFocus : public QObject {
    Q_OBJECT

public:
    explicit ArrowKeyFocus(QObject *parent);

    // Appends an item to the list, in order.
    void add(QWidget *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<QPointer<QWidget>> items_;
};

} // namespace tesmar
