#pragma once

#include <vector>

#include <QWidget>

#include "Views/Dashboard/EventTimelinePresenter.h"

class QLineEdit;
class QVBoxLayout;

namespace tesmar {

class AppState;
class CappedScrollArea;
class ChoiceChip;
class EventDetailView;
class EventRowView;
class ThemedLabel;

// The Timeline tab: the events the monitor detected, newest first, narrowed by four filter chips
// and a search field, with the details of the selected event in a panel under the list (the page
// scrolls to the panel when a row opens it). It reads AppState's recent events and follows every
// change of them; it stores and loads nothing itself.
class EventTimelineView : public QWidget {
    Q_OBJECT

public:
    using EventFilter = EventTimelinePresenter::EventFilter;

    explicit EventTimelineView(AppState &state, QWidget *parent = nullptr);
    ~EventTimelineView() override;

    const EventTimelinePresenter &presenter() const { return presenter_; }
    const EventTimelineModel &model() const { return model_; }

    void selectFilter(EventFilter filter);
    void setSearchText(const QString &text);

    // For tests of the wiring.
    QLineEdit *searchField() const { return search_; }
    const std::vector<ChoiceChip *> &filterChips() const { return chips_; }
    const std::vector<EventRowView *> &rows() const { return rows_; }
    EventDetailView *detailView() const { return detail_; }
    QWidget *emptyState() const { return emptyCard_; }
    QWidget *eventList() const { return listCard_; }
    ThemedLabel *countLabel() const { return count_; }

    // The list scrolls inside a box no taller than this.
    static constexpr int listMaximumHeight = 500;

public slots:
    // Renders the events as they are now.
    void refresh();

private:
    void build();
    void rowClicked(const QUuid &id);
    void rebuildRows();

    AppState &state_;
    EventTimelinePresenter presenter_;
    EventTimelineModel model_;

    ThemedLabel *count_ = nullptr;
    QLineEdit *search_ = nullptr;
    std::vector<ChoiceChip *> chips_;
    QWidget *emptyCard_ = nullptr;
    ThemedLabel *emptyMessage_ = nullptr;
    QWidget *listCard_ = nullptr;
    CappedScrollArea *scroll_ = nullptr;
    QWidget *rowsHost_ = nullptr;
    QVBoxLayout *rowsLayout_ = nullptr;
    std::vector<EventRowView *> rows_;
    EventDetailView *detail_ = nullptr;
};

} // namespace tesmar
