#pragma once

#include "Views/Components/Card.h"
#include "Views/Dashboard/EventDetailPresenter.h"

class QAbstractButton;
class QVBoxLayout;

namespace tesmar {

class RoundedContainer;
class SymbolView;
class ThemedLabel;

// The panel under the event timeline that tells everything recorded about one event: its type,
// severity and likely cause, the facts (start, end, duration, trigger value) and what the cause
// means with one piece of advice. Its close button emits closeRequested().
class EventDetailView : public Card {
    Q_OBJECT

public:
    explicit EventDetailView(EventDetailModel model, QWidget *parent = nullptr);

    void setModel(EventDetailModel model);
    const EventDetailModel &model() const { return model_; }

    // For tests of the wiring.
    QAbstractButton *closeButton() const { return closeButton_; }
    // The facts as shown, "Label: value" per line.
    QStringList shownRows() const;

signals:
    void closeRequested();

private:
    void apply();

    EventDetailModel model_;
    SymbolView *icon_;
    ThemedLabel *title_;
    ThemedLabel *severity_;
    ThemedLabel *cause_;
    QAbstractButton *closeButton_;
    QVBoxLayout *facts_;
    RoundedContainer *causeBox_;
    SymbolView *bulb_;
    ThemedLabel *causeHeading_;
    ThemedLabel *causeDescription_;
    ThemedLabel *causeSuggestion_;
};

} // namespace tesmar
