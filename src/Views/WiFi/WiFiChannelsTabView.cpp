#include "Views/WiFi/WiFiChannelsTabView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/Divider.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/WiFi/ChannelRowView.h"
#include "Views/WiFi/WiFiScanCardHeader.h"

namespace tesmar {

WiFiChannelsTabView::WiFiChannelsTabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wifiChannelsTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Congestion.
    auto *congestion = new Card(24);
    congestion->setObjectName(QStringLiteral("channelCongestionCard"));
    QVBoxLayout *c = congestion->contentLayout();
    c->setSpacing(16);
    header_ = new WiFiScanCardHeader(QStringLiteral("Channel Congestion"));
    connect(header_, &WiFiScanCardHeader::scanRequested, this, &WiFiChannelsTabView::scanRequested);
    c->addWidget(header_);

    empty_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    empty_->setObjectName(QStringLiteral("channelsEmpty"));
    empty_->setAlignment(Qt::AlignHCenter);
    empty_->setContentsMargins(0, 32, 0, 32);
    c->addWidget(empty_);

    graph_ = new QWidget;
    graph_->setObjectName(QStringLiteral("channelGraph"));
    auto *g = new QVBoxLayout(graph_);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);
    for (int band = 0; band < 2; ++band) {
        if (band > 0) {
            g->addSpacing(8);
            g->addWidget(new Divider);
            g->addSpacing(8);
        }
        auto *caption = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
        caption->setAlignment(Qt::AlignHCenter);
        g->addWidget(caption);
        captions_.push_back(caption);
        auto *row = new ChannelRowView;
        g->addWidget(row);
        rows_.push_back(row);
    }
    c->addWidget(graph_);
    column->addWidget(congestion);

    // The current channel.
    auto *yours = new Card(24);
    yours->setObjectName(QStringLiteral("yourChannelCard"));
    QVBoxLayout *y = yours->contentLayout();
    y->setSpacing(16);
    y->addWidget(new ThemedLabel(QStringLiteral("Your Channel"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    auto *columns = new QHBoxLayout;
    columns->setSpacing(32);
    auto *number = new QVBoxLayout;
    number->setSpacing(2);
    channel_ = new ThemedLabel(QString(), Theme::font(48, QFont::Bold, Theme::Design::rounded), ThemeColors::primaryPurple());
    channel_->setObjectName(QStringLiteral("yourChannelNumber"));
    channel_->setAlignment(Qt::AlignHCenter);
    number->addWidget(channel_);
    band_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    band_->setAlignment(Qt::AlignHCenter);
    number->addWidget(band_);
    columns->addLayout(number);
    auto *facts = new QVBoxLayout;
    facts->setSpacing(8);
    const auto fact = [&](ThemedLabel *&label, ThemedLabel *&value) {
        auto *row = new QHBoxLayout;
        label = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
        value = new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
        row->addWidget(label);
        row->addWidget(value);
        row->addStretch(1);
        facts->addLayout(row);
    };
    fact(widthLabel_, width_);
    fact(networksLabel_, networks_);
    columns->addLayout(facts, 1);
    y->addLayout(columns);
    column->addWidget(yours);
}

void WiFiChannelsTabView::render(const ChannelsTabModel &model, const ScanButtonModel &scan)
{
    header_->render(scan);
    empty_->setText(model.emptyText);
    empty_->setVisible(!model.showsGraph);
    graph_->setVisible(model.showsGraph);
    for (std::size_t i = 0; i < rows_.size() && i < model.rows.size(); ++i) {
        captions_[i]->setText(model.rows[i].caption);
        rows_[i]->render(model.rows[i]);
    }
    channel_->setText(model.channelText);
    band_->setText(model.bandText);
    widthLabel_->setText(model.widthLabel);
    width_->setText(model.widthText);
    networksLabel_->setText(model.networksLabel);
    networks_->setText(model.networksText);
}

bool WiFiChannelsTabView::showsGraph() const { return !graph_->isHidden(); }

QString WiFiChannelsTabView::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

QString WiFiChannelsTabView::scanNote() const { return header_->scanNote(); }

WiFiScanButton *WiFiChannelsTabView::scanButton() const { return header_->scanButton(); }

ChannelRowView *WiFiChannelsTabView::bandRow(int index) const
{
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

QString WiFiChannelsTabView::channelText() const { return channel_->text(); }

QString WiFiChannelsTabView::bandText() const { return band_->text(); }

QString WiFiChannelsTabView::widthText() const { return width_->text(); }

QString WiFiChannelsTabView::networksOnChannelText() const { return networks_->text(); }

} // namespace tesmar
