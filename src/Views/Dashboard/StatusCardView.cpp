#include "Views/Dashboard/StatusCardView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Dashboard/TintedPanel.h"

namespace tesmar {

namespace {

constexpr int cardPadding = 24;

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
}

// One figure on the right: the value large, its caption under it.
QWidget *statItem(ThemedLabel *&value, ThemedLabel *&label)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    value = new ThemedLabel(QString(), Theme::font(18, QFont::Bold, Theme::Design::rounded), ThemeColors::white());
    label = new ThemedLabel(QString(), Theme::font(11), ThemeColors::white(0.7));
    value->setAlignment(Qt::AlignRight);
    value->setFiguresKeepWidth(true); // a new latency leaves the title and sentence beside it alone
    label->setAlignment(Qt::AlignRight);
    column->addWidget(value);
    column->addWidget(label);
    return box;
}

} // namespace

StatusCardView::StatusCardView(AppState &state, TimeProviding &clock, QWidget *parent)
    : GradientCard(Theme::heroGradientStops(), 24, true, parent), state_(state), clock_(clock)
{
    setObjectName(QStringLiteral("statusCard"));
    QVBoxLayout *outer = contentLayout();
    outer->setSpacing(0);

    // Header: emblem, title and sentence, figures and the expand button.
    auto *header = new QHBoxLayout;
    icon_ = new AnimatedStatusIcon(state.currentStatus(), 90, true);
    icon_->setBackdrop(this); // the ring pulses over the card's gradient
    const int overhang = icon_->overhang();
    header->setContentsMargins(std::max(0, cardPadding - overhang), std::max(0, cardPadding - overhang), cardPadding,
        std::max(0, cardPadding - overhang));
    header->setSpacing(std::max(8, cardPadding - overhang));
    header->addWidget(icon_, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, overhang, 0, overhang);
    texts->setSpacing(8);
    texts->addStretch(1);
    title_ = new ThemedLabel(QString(), Theme::font(32, QFont::Bold, Theme::Design::rounded), ThemeColors::white());
    title_->setObjectName(QStringLiteral("statusTitle"));
    subtitle_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::white(0.85));
    subtitle_->setObjectName(QStringLiteral("statusSubtitle"));
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    networkRow_ = new QWidget;
    auto *network = new QHBoxLayout(networkRow_);
    network->setContentsMargins(0, 4, 0, 0);
    network->setSpacing(6);
    network->addWidget(new SymbolView(QStringLiteral("wifi"), 12, ThemeColors::white(0.7)));
    networkName_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::white(0.7));
    networkName_->setObjectName(QStringLiteral("statusNetworkName"));
    network->addWidget(networkName_);
    network->addStretch(1);
    texts->addWidget(networkRow_);
    texts->addStretch(1);
    header->addLayout(texts, 1);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, overhang, 0, overhang);
    right->setSpacing(16);
    right->addStretch(1);
    figures_ = new QWidget;
    auto *figureColumn = new QVBoxLayout(figures_);
    figureColumn->setContentsMargins(0, 0, 0, 0);
    figureColumn->setSpacing(16);
    for (int i = 0; i < 2; ++i) {
        ThemedLabel *value = nullptr;
        ThemedLabel *label = nullptr;
        figureColumn->addWidget(statItem(value, label), 0, Qt::AlignRight);
        figureLabels_.emplace_back(value, label);
    }
    right->addWidget(figures_, 0, Qt::AlignRight);

    toggle_ = new RowButton(QMargins(10, 5, 10, 5), 12);
    toggle_->setObjectName(QStringLiteral("statusDetailsToggle"));
    toggle_->setBackground(ThemeColors::white(0.15));
    toggle_->setHoverTint(false);
    toggle_->setFocusRingColor(ThemeColors::white()); // on the card's gradient
    toggle_->row()->setSpacing(4);
    toggleText_ = toggle_->add(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::white(0.8)));
    toggleSymbol_ = toggle_->add(new SymbolView(QString(), 10, ThemeColors::white(0.8)));
    toggleSymbol_->setWeight(0.05);
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setDetailsShown(!showDetails_); });
    right->addWidget(toggle_, 0, Qt::AlignRight);
    right->addStretch(1);
    header->addLayout(right);
    outer->addLayout(header);

    // The expandable panel.
    details_ = new QWidget;
    details_->setObjectName(QStringLiteral("statusDetails"));
    auto *detailsColumn = new QVBoxLayout(details_);
    detailsColumn->setContentsMargins(cardPadding, 0, cardPadding, cardPadding);
    detailsColumn->setSpacing(16);
    auto *rule = new TintedPanel(ThemeColors::white(0.2), 0);
    rule->setFixedHeight(1);
    detailsColumn->addWidget(rule);
    detailsBody_ = new QWidget;
    auto *body = new QVBoxLayout(detailsBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    probeGrid_ = new QGridLayout;
    probeGrid_->setHorizontalSpacing(16);
    probeGrid_->setVerticalSpacing(16);
    for (int c = 0; c < 4; ++c)
        probeGrid_->setColumnStretch(c, 1);
    body->addLayout(probeGrid_);
    addressRow_ = new QHBoxLayout;
    addressRow_->setSpacing(16);
    body->addLayout(addressRow_);
    noteCard_ = new TintedPanel(ThemeColors::white(0.1), 16, 16);
    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(8);
    noteRow->addWidget(new SymbolView(QStringLiteral("info.circle"), 12, ThemeColors::white(0.6)));
    note_ = new ThemedLabel(QString(), Theme::font(11), ThemeColors::white(0.6));
    note_->setWordWrap(true);
    noteRow->addWidget(note_, 1);
    static_cast<TintedPanel *>(noteCard_)->contentLayout()->addLayout(noteRow);
    body->addWidget(noteCard_);
    detailsColumn->addWidget(detailsBody_);
    details_->setVisible(false);
    outer->addWidget(details_);

    for (auto signal : {&AppState::currentStatusChanged, &AppState::latestMetricChanged, &AppState::recentMetricsChanged,
             &AppState::settingsChanged, &AppState::recentEventsChanged, &AppState::isMonitoringChanged,
             &AppState::linkTypeChanged})
        connect(&state_, signal, this, &StatusCardView::scheduleRefresh);
    refresh();
}

void StatusCardView::setDetailsShown(bool shown)
{
    if (shown == showDetails_)
        return;
    showDetails_ = shown;
    refresh();
}

void StatusCardView::showEvent(QShowEvent *event)
{
    GradientCard::showEvent(event);
    refresher_.shown();
}

void StatusCardView::refresh()
{
    refresher_.markCurrent();
    StatusCardModel model = StatusCardPresenter::present(StatusCardPresenter::inputFrom(state_), showDetails_, clock_.now());
    const bool detailsChanged = model.probes != model_.probes || model.addresses != model_.addresses;
    model_ = std::move(model);
    if (detailsChanged) {
        clearLayout(probeGrid_);
        for (std::size_t i = 0; i < model_.probes.size(); ++i)
            probeGrid_->addWidget(detailItem(model_.probes[i]), 0, static_cast<int>(i));
        clearLayout(addressRow_);
        for (std::size_t i = 0; i < model_.addresses.size(); ++i) {
            if (i > 0)
                addressRow_->addStretch(1);
            addressRow_->addWidget(detailItem(model_.addresses[i]));
        }
        if (!model_.addresses.empty())
            addressRow_->addStretch(1);
    }
    render();
}

QWidget *StatusCardView::detailItem(const StatusCardModel::DetailItem &item)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new SymbolView(item.icon, 12, ThemeColors::white(0.6));
    icon->setFixedWidth(20);
    row->addWidget(icon);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(new ThemedLabel(item.label, Theme::font(10), ThemeColors::white(0.6)));
    column->addWidget(new ThemedLabel(item.value, Theme::withWeight(Theme::fontCaption(), QFont::Medium), ThemeColors::white()));
    row->addLayout(column);
    row->addStretch(1);
    return box;
}

void StatusCardView::render()
{
    const StatusCardModel &m = model_;
    setGradient(m.gradient);
    if (icon_->status() != m.status)
        icon_->setStatus(m.status);
    title_->setText(m.title);
    subtitle_->setText(m.subtitle);
    networkRow_->setVisible(m.networkName.has_value());
    networkName_->setText(m.networkName.value_or(QString()));
    figures_->setVisible(!m.figures.empty());
    for (std::size_t i = 0; i < figureLabels_.size(); ++i) {
        const bool present = i < m.figures.size();
        figureLabels_[i].first->setText(present ? m.figures[i].value : QString());
        figureLabels_[i].second->setText(present ? m.figures[i].label : QString());
    }
    toggleText_->setText(m.toggleText);
    toggleSymbol_->setSymbol(m.toggleSymbol);
    details_->setVisible(m.detailsShown);
    detailsBody_->setVisible(!m.probes.empty());
    noteCard_->setVisible(m.note.has_value());
    note_->setText(m.note.value_or(QString()));
}

} // namespace tesmar
