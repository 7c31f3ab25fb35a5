#pragma once

#include <QAbstractButton>

#include "Views/Dashboard/EventRowModel.h"

namespace tesmar {

class ElidedText;
class SymbolView;
class ThemedLabel;

// One row of the event timeline: the type's symbol on a circle in the severity colour, the type
// with a "LIVE" badge while the event lasts, the details on one line, the start time over the
// duration, and a severity dot. The whole row is a button: clicking it (or Space with focus)
// emits clicked(); the selected row is tinted.
class EventRowView : public QAbstractButton {
    Q_OBJECT

public:
    explicit EventRowView(EventRowModel model, QWidget *parent = nullptr);

    void setModel(EventRowModel model);
    const EventRowModel &model() const { return model_; }

    // For tests of the wiring.
    bool showsLiveBadge() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void apply();

    EventRowModel model_;
    QWidget *badge_;
    ThemedLabel *title_;
    QWidget *live_;
    ElidedText *details_;
    ThemedLabel *time_;
    SymbolView *timer_;
    ThemedLabel *duration_;
    QWidget *dot_;
};

} // namespace tesmar
