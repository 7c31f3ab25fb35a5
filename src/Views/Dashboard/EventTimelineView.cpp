#include "Views/Dashboard/EventTimelineView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Views/Components/Card.h"
#include "Views/Components/FocusRing.h"
#include "Views/Components/ScrollIntoView.h"
#include "Views/Components/SearchBox.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/CappedScrollArea.h"
#include "Views/Dashboard/ChoiceChip.h"
#include "Views/Dashboard/EventDetailView.h"
#include "Views/Dashboard/EventRowView.h"

namespace tesmar {

EventTimelineView::EventTimelineView(AppState &state, QWidget *parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("eventTimeline"));
    build();
    connect(&state_, &AppState::recentEventsChanged, this, &EventTimelineView::refresh);
    // The details of a deleted event close with it.
    connect(&state_, &AppState::dataCleared, this, [this] {
        presenter_.dataCleared(state_.recentEvents());
        refresh();
    });
    refresh();
}

EventTimelineView::~EventTimelineView() = default;

void EventTimelineView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Header
    auto *header = new Card(24);
    header->setObjectName(QStringLiteral("timelineHeader"));
    header->contentLayout()->setSpacing(16);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new ThemedLabel(QStringLiteral("Event Timeline"), Theme::fontTitle(), ThemeColors::textPrimary()));
    titleRow->addStretch(1);
    count_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    count_->setObjectName(QStringLiteral("eventCount"));
    titleRow->addWidget(count_, 0, Qt::AlignVCenter);
    header->contentLayout()->addLayout(titleRow);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(16);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("eventSearch"));
    search_->setPlaceholderText(QStringLiteral("Search events..."));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &EventTimelineView::setSearchText);
    // A rounded, faintly purple box; focus draws the focus ring around it.
    auto paintSearch = [](QPainter &painter, const QRectF &rect, bool focused) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(ThemeColors::primaryPurple(0.05)));
        painter.drawRoundedRect(rect, 16, 16);
        if (focused)
            FocusRing::paint(painter, rect, 16);
    };
    controls->addWidget(new SearchBox(search_, paintSearch, QMargins(10, 8, 8, 8), 6), 1);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const EventFilter filter : EnumCases<EventFilter>::values) {
        auto *chip = new ChoiceChip(text(filter),
            ChoiceChip::pill(QMargins(12, 6, 12, 6), ThemeColors::textSecondary(), ThemeColors::primaryPurple(0.1)));
        chip->setObjectName(QStringLiteral("filterChip") + text(filter));
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { selectFilter(filter); });
        chips->addWidget(chip);
        chips_.push_back(chip);
    }
    controls->addLayout(chips);
    header->contentLayout()->addLayout(controls);
    column->addWidget(header);

    // Empty state
    auto *empty = new Card(24);
    empty->setObjectName(QStringLiteral("timelineEmptyState"));
    auto *emptyColumn = new QVBoxLayout;
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(16);
    auto *seal = new SymbolView(QStringLiteral("checkmark.seal"), 48, ThemeColors::statusGood());
    emptyColumn->addWidget(seal, 0, Qt::AlignHCenter);
    auto *emptyTitle = new ThemedLabel(QStringLiteral("No Events"), Theme::fontHeadline(), ThemeColors::textPrimary());
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyTitle);
    emptyMessage_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    emptyMessage_->setObjectName(QStringLiteral("emptyMessage"));
    emptyMessage_->setAlignment(Qt::AlignHCenter);
    emptyMessage_->setWordWrap(true);
    emptyColumn->addWidget(emptyMessage_);
    empty->contentLayout()->addLayout(emptyColumn);
    emptyCard_ = empty;
    column->addWidget(emptyCard_);

    // The list
    auto *list = new Card(0);
    list->setObjectName(QStringLiteral("timelineList"));
    scroll_ = new CappedScrollArea(listMaximumHeight);
    // The rows take focus themselves; the list scrolls to the focused one.
    scroll_->setFocusPolicy(Qt::NoFocus);
    rowsHost_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(8, 8, 8, 8);
    rowsLayout_->setSpacing(0);
    scroll_->setContent(rowsHost_);
    list->contentLayout()->addWidget(scroll_);
    listCard_ = list;
    column->addWidget(listCard_);

    // The detail panel is made when an event is first selected.
    column->addStretch(1);
}

void EventTimelineView::selectFilter(EventFilter filter)
{
    if (presenter_.selectedFilter() == filter)
        return;
    presenter_.selectFilter(filter);
    refresh();
}

void EventTimelineView::setSearchText(const QString &text)
{
    if (search_->text() != text)
        search_->setText(text); // comes back through textChanged
    if (presenter_.searchText() == text)
        return;
    presenter_.setSearchText(text);
    refresh();
}

void EventTimelineView::rowClicked(const QUuid &id)
{
    presenter_.setEventLinks(state_.eventLinks());
    for (const NetworkEvent &event : state_.recentEvents()) {
        if (event.id == id) {
            presenter_.toggleSelection(event);
            break;
        }
    }
    refresh();
    // The details open under the list, often below the fold: bring them to where the user looks.
    if (detail_ && detail_->isVisibleTo(this))
        ScrollIntoView::request(detail_);
}

void EventTimelineView::refresh()
{
    presenter_.setEventLinks(state_.eventLinks());
    model_ = presenter_.present(state_.recentEvents());

    count_->setText(model_.countText);
    for (std::size_t i = 0; i < chips_.size() && i < model_.chips.size(); ++i)
        chips_[i]->setChosen(model_.chips[i].selected);

    emptyMessage_->setText(model_.emptyMessage);
    emptyCard_->setVisible(model_.showsEmptyState);
    listCard_->setVisible(!model_.showsEmptyState);

    bool sameRows = rows_.size() == model_.rows.size();
    for (std::size_t i = 0; sameRows && i < rows_.size(); ++i)
        sameRows = rows_[i]->model().id == model_.rows[i].id;
    if (sameRows) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i]->setModel(model_.rows[i]);
    } else {
        rebuildRows();
    }

    if (model_.detail) {
        if (!detail_) {
            detail_ = new EventDetailView(*model_.detail);
            connect(detail_, &EventDetailView::closeRequested, this, [this] {
                presenter_.clearSelection();
                refresh();
            });
            // After the list, before the closing stretch.
            auto *column = static_cast<QVBoxLayout *>(layout());
            column->insertWidget(column->count() - 1, detail_);
        } else {
            detail_->setModel(*model_.detail);
        }
        detail_->show();
    } else if (detail_) {
        detail_->hide();
    }
}

void EventTimelineView::rebuildRows()
{
    // A row may be in the middle of its own click: let it go once control is back in the loop.
    for (EventRowView *row : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const EventRowModel &model : model_.rows) {
        auto *row = new EventRowView(model, rowsHost_);
        const QUuid id = model.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { rowClicked(id); });
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
    scroll_->updateGeometry();
}

} // namespace tesmar
