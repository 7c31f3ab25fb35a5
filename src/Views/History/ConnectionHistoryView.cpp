#include "Views/History/ConnectionHistoryView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/FilledPanel.h"
#include "Views/Components/SearchBox.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ToolScreenHeader.h"
#include "Views/Dashboard/SymbolButton.h"
#include "Views/Dashboard/SymbolChip.h"
#include "Views/History/HistoryListView.h"

namespace tesmar {

namespace {

constexpr int maximumDetails = 3;

} // namespace

ConnectionHistoryView::ConnectionHistoryView(QWidget *parent)
    : ConnectionHistoryView(std::make_unique<ConnectionHistoryService>(), parent)
{
}

ConnectionHistoryView::ConnectionHistoryView(std::unique_ptr<ConnectionHistoryService> service, QWidget *parent)
    : ToolScreen(parent), service_(std::move(service)), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("connectionHistoryView"));
    build();
    for (auto signal : {&ConnectionHistoryService::connectionHistoryChanged,
             &ConnectionHistoryService::currentConnectionChanged, &ConnectionHistoryService::linkStateChanged})
        connect(service_.get(), signal, this, [this] { refresh_.schedule(); });
    refresh();
}

ConnectionHistoryView::~ConnectionHistoryView()
{
    // Stopping also stores a log that holds unsaved events.
    service_->stop();
}

void ConnectionHistoryView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header with the three counters.
    header_ = new ToolScreenHeader(QStringLiteral("Connection History"), QStringLiteral("WiFi connection and roaming log"));
    header_->trailingLayout()->setSpacing(24);
    for (std::size_t i = 0; i < statValues_.size(); ++i) {
        auto *badge = new QVBoxLayout;
        badge->setSpacing(2);
        statValues_[i] = new ThemedLabel(QString(), Theme::font(20, QFont::Bold, Theme::Design::rounded), ThemeColors::white());
        statValues_[i]->setObjectName(QStringLiteral("historyStat%1").arg(i));
        statValues_[i]->setAlignment(Qt::AlignHCenter);
        badge->addWidget(statValues_[i]);
        static const char *const labels[] = {"Roams", "Disconnects", "Networks"};
        auto *label = new ThemedLabel(QString::fromLatin1(labels[i]), Theme::font(10), ThemeColors::white(0.8));
        label->setAlignment(Qt::AlignHCenter);
        badge->addWidget(label);
        header_->trailingLayout()->addLayout(badge);
    }
    column->addWidget(header_);

    // The connection seen at the last check.
    auto *card = new FilledPanel(ThemeColors::backgroundCard(), 0);
    card->setObjectName(QStringLiteral("currentConnectionCard"));
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(16);
    cardRow->addWidget(new SymbolView(QStringLiteral("wifi"), 24, ThemeColors::statusGood()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    currentName_ = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary());
    currentName_->setObjectName(QStringLiteral("currentConnectionName"));
    nameRow->addWidget(currentName_);
    nameRow->addWidget(new TextChip(QStringLiteral("Connected"), Theme::font(10, QFont::DemiBold), ThemeColors::statusGood(),
                           ThemeColors::statusGood(0.15), QMargins(6, 2, 6, 2), 4),
        0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    auto *details = new QHBoxLayout;
    details->setSpacing(16);
    for (int i = 0; i < maximumDetails; ++i) {
        auto *detail = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
        details->addWidget(detail);
        currentDetails_.push_back(detail);
    }
    details->addStretch(1);
    texts->addLayout(details);
    cardRow->addLayout(texts, 1);
    bssidBlock_ = new QWidget;
    auto *bssidColumn = new QVBoxLayout(bssidBlock_);
    bssidColumn->setContentsMargins(0, 0, 0, 0);
    bssidColumn->setSpacing(2);
    auto *bssidLabel = new ThemedLabel(QStringLiteral("BSSID"), Theme::font(10), ThemeColors::textSecondary());
    bssidLabel->setAlignment(Qt::AlignRight);
    bssidColumn->addWidget(bssidLabel);
    bssid_ = new ThemedLabel(QString(), Theme::font(11, QFont::Normal, Theme::Design::monospaced), ThemeColors::textPrimary());
    bssid_->setAlignment(Qt::AlignRight);
    bssid_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bssidColumn->addWidget(bssid_);
    cardRow->addWidget(bssidBlock_);
    currentCard_ = card;
    column->addWidget(card);

    // In its place without a connection: why.
    auto *status = new FilledPanel(ThemeColors::backgroundCard(), 0);
    status->setObjectName(QStringLiteral("linkStatusLine"));
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(16, 12, 16, 12);
    statusRow->setSpacing(12);
    statusIcon_ = new SymbolView(QStringLiteral("wifi.slash"), 16, ThemeColors::textSecondary());
    statusRow->addWidget(statusIcon_);
    statusText_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    statusText_->setWordWrap(true);
    statusRow->addWidget(statusText_, 1);
    statusLine_ = status;
    column->addWidget(status);

    // The toolbar: chips, search, clear.
    auto *toolbar = new FilledPanel(ThemeColors::backgroundSecondary(), 0);
    toolbar->setObjectName(QStringLiteral("historyToolbar"));
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(16, 16, 16, 16);
    tools->setSpacing(16);
    for (HistoryFilter f : allCases<HistoryFilter>()) {
        auto *chip = new SymbolChip(icon(f), text(f), SymbolChip::Look{QMargins(8, 4, 8, 4), 12, 4, 10});
        chip->setObjectName(QStringLiteral("filter-") + text(f));
        connect(chip, &QAbstractButton::clicked, this, [this, f] { setFilter(f); });
        tools->addWidget(chip);
        chips_.emplace_back(f, chip);
    }
    tools->addStretch(1);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setPlaceholderText(QStringLiteral("Search..."));
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    const auto paintSearch = [](QPainter &painter, const QRectF &bounds, bool focused) {
        const QRectF box = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(focused ? QPen(Theme::color(ThemeColors::primaryPurple(0.5)), 1) : Qt::NoPen);
        painter.setBrush(Theme::backgroundCard());
        const double radius = std::min(12.0, box.height() / 2);
        painter.drawRoundedRect(box, radius, radius);
    };
    auto *box = new SearchBox(search_, paintSearch, QMargins(8, 4, 8, 4), 6);
    search_->setFont(Theme::fontCaption());
    box->setFixedWidth(150);
    tools->addWidget(box);
    clear_ = new SymbolButton(QStringLiteral("trash"), 12, ThemeColors::textSecondary());
    clear_->setObjectName(QStringLiteral("clearHistoryButton"));
    clear_->setToolTip(QStringLiteral("Clear History"));
    clear_->setAccessibleName(QStringLiteral("Clear History"));
    connect(clear_, &QAbstractButton::clicked, this, [this] { service_->clearHistory(); });
    tools->addWidget(clear_);
    column->addWidget(toolbar);

    // The list, or the empty state in its place.
    list_ = new HistoryListView;
    column->addWidget(list_, 1);
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("historyEmpty"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 64, 24, 64);
    emptyColumn->setSpacing(16);
    emptyColumn->addWidget(new SymbolView(QStringLiteral("clock.arrow.circlepath"), 48, ThemeColors::textSecondary(0.5)), 0,
        Qt::AlignHCenter);
    auto *emptyTitle = new ThemedLabel(QStringLiteral("No connection history"), Theme::fontBody(), ThemeColors::textSecondary());
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyTitle);
    auto *emptyDetail = new ThemedLabel(
        QStringLiteral("Connection events will appear here as they occur"), Theme::fontCaption(), ThemeColors::textSecondary(0.7));
    emptyDetail->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyDetail);
    emptyColumn->addStretch(1);
    empty_ = empty;
    column->addWidget(empty, 1);
}

void ConnectionHistoryView::setFilter(HistoryFilter filter)
{
    filter_ = filter;
    refresh();
}

QString ConnectionHistoryView::searchText() const { return search_->text(); }

void ConnectionHistoryView::setSearchText(const QString &text) { search_->setText(text); }

void ConnectionHistoryView::refresh()
{
    refresh_.markCurrent();
    model_ = ConnectionHistoryPresenter::present(*service_, filter_, search_->text());

    for (std::size_t i = 0; i < statValues_.size(); ++i)
        statValues_[i]->setText(model_.header.stats[i].value);

    currentCard_->setVisible(model_.current.has_value());
    if (model_.current) {
        currentName_->setText(model_.current->name);
        for (std::size_t i = 0; i < currentDetails_.size(); ++i) {
            const bool present = i < model_.current->details.size();
            currentDetails_[i]->setText(present ? model_.current->details[i] : QString());
            currentDetails_[i]->setVisible(present);
        }
        bssid_->setText(model_.current->bssid.value_or(QString()));
        bssidBlock_->setVisible(model_.current->bssid.has_value());
    }
    statusLine_->setVisible(model_.linkStatus.has_value());
    if (model_.linkStatus) {
        statusIcon_->setSymbol(model_.linkStatus->icon);
        statusText_->setText(model_.linkStatus->text);
    }

    for (const auto &[f, chip] : chips_)
        chip->setSelected(f == model_.filter);

    list_->setRows(model_.rows);
    list_->setVisible(!model_.rows.empty());
    empty_->setVisible(model_.rows.empty());
}

QString ConnectionHistoryView::statValue(int index) const
{
    return index >= 0 && index < 3 ? statValues_[static_cast<std::size_t>(index)]->text() : QString();
}

QString ConnectionHistoryView::currentConnectionName() const { return currentName_->text(); }

QStringList ConnectionHistoryView::currentConnectionDetails() const
{
    QStringList out;
    for (ThemedLabel *detail : currentDetails_)
        if (!detail->isHidden())
            out << detail->text();
    return out;
}

QString ConnectionHistoryView::linkStatusText() const { return statusText_->text(); }

SymbolChip *ConnectionHistoryView::chip(HistoryFilter filter) const
{
    for (const auto &[f, chip] : chips_)
        if (f == filter)
            return chip;
    return nullptr;
}

void ConnectionHistoryView::startService() { service_->start(checkInterval); }

void ConnectionHistoryView::stopService() { service_->stop(); }

void ConnectionHistoryView::shown() { refresh_.shown(); }

} // namespace tesmar
