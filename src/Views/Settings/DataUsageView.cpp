#include "Views/Settings/DataUsageView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/Divider.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Settings/DataUsageLoader.h"

namespace tesmar {

namespace {

SoftCard *card(const DataUsagePageModel::Card &model, const QString &name)
{
    auto *card = new SoftCard(16, ThemeColors::primaryPurple(0.05));
    card->setObjectName(name);
    card->contentLayout()->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new SymbolView(model.icon, 14, ThemeColors::primaryPurple());
    icon->setWeight(0.03);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(new ThemedLabel(model.title, Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary()));
    header->addStretch(1);
    card->contentLayout()->addLayout(header);
    return card;
}

} // namespace

DataUsageView::DataUsageView(QString databasePath, QWidget *parent)
    : DataUsageView(std::make_unique<DataUsageLoader>(std::move(databasePath)), parent)
{
}

DataUsageView::DataUsageView(std::unique_ptr<DataUsageLoader> loader, QWidget *parent)
    : QWidget(parent), loader_(std::move(loader)),
      // The page of an empty history names every card and row; the widgets are built from it once.
      model_(DataUsagePresenter::present(false, DatabaseService::DataUsageStats{}))
{
    setObjectName(QStringLiteral("dataUsage"));
    build();
    connect(loader_.get(), &DataUsageLoader::loaded, this, &DataUsageView::apply);
    model_ = DataUsagePresenter::present(true, std::nullopt);
    render();
}

DataUsageView::~DataUsageView() = default;

void DataUsageView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new SymbolView(model_.icon, 32, ThemeColors::primaryPurple()), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ThemedLabel(model_.title, Theme::fontTitle(), ThemeColors::textPrimary()));
    titles->addWidget(new ThemedLabel(model_.subtitle, Theme::fontBody(), ThemeColors::textSecondary()));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(new Divider);

    loadingRow_ = new QWidget;
    loadingRow_->setObjectName(QStringLiteral("loadingRow"));
    auto *loading = new QHBoxLayout(loadingRow_);
    loading->setContentsMargins(0, 32, 0, 32);
    loading->setSpacing(10);
    loading->addStretch(1);
    loading->addWidget(new LoadingIndicator(16, 2.5), 0, Qt::AlignVCenter);
    loading->addWidget(new ThemedLabel(model_.loadingText, Theme::fontCaption(), ThemeColors::textSecondary()), 0, Qt::AlignVCenter);
    loading->addStretch(1);
    column->addWidget(loadingRow_);

    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("usageCards"));
    auto *cardColumn = new QVBoxLayout(cards_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(24);

    // Database Storage: the stat items side by side, with dividers between them.
    SoftCard *storage = card(model_.storageCard, QStringLiteral("storageCard"));
    auto *stats = new QHBoxLayout;
    stats->setSpacing(32);
    for (std::size_t i = 0; i < model_.storage.size(); ++i) {
        const DataUsagePageModel::Stat &stat = model_.storage[i];
        if (i > 0) {
            auto *divider = new Divider(Qt::Vertical);
            divider->setFixedHeight(40);
            stats->addWidget(divider, 0, Qt::AlignVCenter);
            if (i == 2)
                dateDivider_ = divider;
        }
        auto *item = new QWidget;
        item->setObjectName(QStringLiteral("stat-") + stat.label);
        auto *itemColumn = new QVBoxLayout(item);
        itemColumn->setContentsMargins(0, 0, 0, 0);
        itemColumn->setSpacing(4);
        auto *valueRow = new QHBoxLayout;
        valueRow->setSpacing(4);
        valueRow->addWidget(new SymbolView(stat.icon, 12, ThemeColors::primaryPurple()), 0, Qt::AlignVCenter);
        auto *value = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary());
        value->setObjectName(QStringLiteral("value"));
        valueRow->addWidget(value, 0, Qt::AlignVCenter);
        valueRow->addStretch(1);
        itemColumn->addLayout(valueRow);
        itemColumn->addWidget(new ThemedLabel(stat.label, Theme::fontCaption(), ThemeColors::textSecondary()));
        stats->addWidget(item);
        statItems_.push_back(item);
        statValues_.push_back(value);
    }
    stats->addStretch(1);
    storage->contentLayout()->addLayout(stats);
    cardColumn->addWidget(storage);

    // Record Breakdown.
    SoftCard *breakdown = card(model_.breakdownCard, QStringLiteral("breakdownCard"));
    auto *records = new QVBoxLayout;
    records->setSpacing(8);
    for (const DataUsagePageModel::Record &record : model_.records) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        auto *icon = new SymbolView(record.icon, 14, record.color);
        icon->setFixedWidth(20);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(record.title, Theme::fontBody(), ThemeColors::textPrimary()), 0, Qt::AlignVCenter);
        row->addStretch(1);
        auto *count = new ThemedLabel(QString(), Theme::fontMono(), ThemeColors::textSecondary());
        count->setObjectName(QStringLiteral("count-") + record.title);
        row->addWidget(count, 0, Qt::AlignVCenter);
        records->addLayout(row);
        recordCounts_.push_back(count);
    }
    breakdown->contentLayout()->addLayout(records);
    cardColumn->addWidget(breakdown);

    // Network Data Usage: one row per kind of measurement, then the total.
    SoftCard *network = card(model_.networkCard, QStringLiteral("networkCard"));
    auto *usage = new QVBoxLayout;
    usage->setSpacing(12);
    for (const DataUsagePageModel::Usage &entry : model_.usage) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *icon = new SymbolView(entry.icon, 14, entry.color);
        icon->setFixedWidth(20);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ThemedLabel(entry.title, Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary()));
        auto *caption = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
        caption->setObjectName(QStringLiteral("caption-") + entry.title);
        caption->setWordWrap(true);
        texts->addWidget(caption);
        row->addLayout(texts, 1);
        auto *value = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary());
        value->setObjectName(QStringLiteral("usage-") + entry.title);
        row->addWidget(value, 0, Qt::AlignVCenter);
        usage->addLayout(row);
        usage->addWidget(new Divider);
        usageCaptions_.push_back(caption);
        usageValues_.push_back(value);
    }
    auto *total = new QHBoxLayout;
    total->setContentsMargins(0, 4, 0, 0);
    total->addWidget(new ThemedLabel(model_.totalTitle, Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary()));
    total->addStretch(1);
    totalValue_ = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::primaryPurple());
    totalValue_->setObjectName(QStringLiteral("totalUsage"));
    total->addWidget(totalValue_);
    usage->addLayout(total);
    network->contentLayout()->addLayout(usage);
    cardColumn->addWidget(network);

    auto *refreshRow = new QHBoxLayout;
    refreshRow->addStretch(1);
    refresh_ = new SecondaryButton(model_.refreshText);
    refresh_->setObjectName(QStringLiteral("refreshStatistics"));
    refresh_->setSymbol(model_.refreshIcon);
    connect(refresh_, &QAbstractButton::clicked, this, &DataUsageView::loadStats);
    refreshRow->addWidget(refresh_);
    cardColumn->addLayout(refreshRow);

    column->addWidget(cards_);
    column->addStretch(1);
}

void DataUsageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadStats();
}

void DataUsageView::loadStats()
{
    loader_->load();
    model_ = DataUsagePresenter::present(true, stats_);
    render();
}

void DataUsageView::apply(const DatabaseService::DataUsageStats &stats)
{
    stats_ = stats;
    model_ = DataUsagePresenter::present(loader_->isLoading(), stats_);
    render();
}

void DataUsageView::render()
{
    loadingRow_->setVisible(model_.loading);
    cards_->setVisible(model_.showCards);
    if (!model_.showCards)
        return;
    for (std::size_t i = 0; i < statValues_.size() && i < model_.storage.size(); ++i) {
        statValues_[i]->setText(model_.storage[i].value);
        statItems_[i]->setVisible(model_.storage[i].visible);
    }
    if (dateDivider_ && model_.storage.size() > 2)
        dateDivider_->setVisible(model_.storage[2].visible);
    for (std::size_t i = 0; i < recordCounts_.size() && i < model_.records.size(); ++i)
        recordCounts_[i]->setText(model_.records[i].count);
    for (std::size_t i = 0; i < usageValues_.size() && i < model_.usage.size(); ++i) {
        usageCaptions_[i]->setText(model_.usage[i].caption);
        usageValues_[i]->setText(model_.usage[i].value);
    }
    totalValue_->setText(model_.totalValue);
}

} // namespace tesmar
