#pragma once

#include <QWidget>

#include "Views/Dashboard/EventRowModel.h"

namespace tesmar {

class IconTile;
class ThemedLabel;

// One event of the overview's recent-events card (the overview layout of EventRowModel): the type's symbol on a tile in the severity
// colour, the type over its likely cause, and when it started over how long it lasted, on a faint
// purple tint.
class OverviewEventRowView : public QWidget {
    Q_OBJECT

public:
    explicit OverviewEventRowView(EventRowModel model, QWidget *parent = nullptr);

    void setModel(EventRowModel model);
    const EventRowModel &model() const { return model_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply();

    EventRowModel model_;
    IconTile *icon_;
    ThemedLabel *title_;
    ThemedLabel *cause_;
    ThemedLabel *time_;
    ThemedLabel *duration_;
};

} // namespace tesmar
