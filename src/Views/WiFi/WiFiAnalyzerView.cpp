#include "Views/WiFi/WiFiAnalyzerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Components/NoticeCard.h"
#include "Views/Components/ScrollingColumn.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ToolScreenHeader.h"
#include "Views/Components/ToolTabBar.h"
#include "Views/WiFi/WiFiChannelsTabView.h"
#include "Views/WiFi/WiFiNetworksTabView.h"
#include "Views/WiFi/WiFiSignalTabView.h"

namespace tesmar {

// The header's quality badge: the grade over the signal-to-noise ratio, white on the quality
// colour at 30 %, in a rounded capsule.
class WiFiAnalyzerView::QualityBadge : public QWidget {
public:
    QualityBadge()
    {
        setObjectName(QStringLiteral("qualityBadge"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(2);
        quality = new ThemedLabel(QString(), Theme::withWeight(Theme::fontHeadline(), QFont::Bold), ThemeColors::white());
        quality->setAlignment(Qt::AlignHCenter);
        column->addWidget(quality);
        snr = new ThemedLabel(QString(), Theme::font(10), ThemeColors::white());
        snr->setAlignment(Qt::AlignHCenter);
        column->addWidget(snr);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

    void render(const WiFiHeaderModel &model)
    {
        quality->setText(model.qualityText);
        snr->setText(model.snrText);
        if (fill != model.badgeFill) {
            fill = model.badgeFill;
            update();
        }
    }

    ThemedLabel *quality;
    ThemedLabel *snr;
    NamedColor fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        const double radius = std::min(16.0, bounds.height() / 2);
        QPainterPath shape;
        shape.addRoundedRect(bounds, radius, radius);
        painter.fillPath(shape, Theme::color(fill));
    }
};

WiFiAnalyzerView::WiFiAnalyzerView(QWidget *parent)
    : WiFiAnalyzerView(std::make_unique<WiFiAnalyzerService>(), SystemTimeProvider::shared(), parent)
{
}

WiFiAnalyzerView::WiFiAnalyzerView(std::unique_ptr<WiFiAnalyzerService> service, TimeProviding &clock, QWidget *parent)
    : ToolScreen(parent), service_(std::move(service)), clock_(clock), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("wifiAnalyzerView"));
    build();
    WiFiAnalyzerService *s = service_.get();
    for (auto signal : {&WiFiAnalyzerService::signalStrengthChanged, &WiFiAnalyzerService::noiseLevelChanged,
             &WiFiAnalyzerService::signalToNoiseRatioChanged, &WiFiAnalyzerService::transmitRateChanged,
             &WiFiAnalyzerService::channelChanged, &WiFiAnalyzerService::channelBandChanged,
             &WiFiAnalyzerService::channelWidthChanged, &WiFiAnalyzerService::bssidChanged,
             &WiFiAnalyzerService::ssidChanged, &WiFiAnalyzerService::securityTypeChanged,
             &WiFiAnalyzerService::phyModeChanged, &WiFiAnalyzerService::signalQualityChanged,
             &WiFiAnalyzerService::signalHistoryChanged, &WiFiAnalyzerService::nearbyNetworksChanged,
             &WiFiAnalyzerService::isScanningChanged, &WiFiAnalyzerService::interfaceNameChanged,
             &WiFiAnalyzerService::linkStateChanged, &WiFiAnalyzerService::lastScanChanged})
        connect(s, signal, this, [this] { refresh_.schedule(); });
    refresh();
}

WiFiAnalyzerView::~WiFiAnalyzerView()
{
    // A screen that goes while shown stops its sampling too.
    service_->stop();
}

void WiFiAnalyzerView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new ToolScreenHeader(QStringLiteral("WiFi Analyzer"));
    badge_ = new QualityBadge;
    header_->trailingLayout()->addWidget(badge_, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    tabBar_ = new ToolTabBar;
    tabBar_->setObjectName(QStringLiteral("wifiTabBar"));
    connect(tabBar_, &ToolTabBar::tabClicked, this, [this](int index) {
        const auto &tabs = allCases<WiFiTab>();
        if (index >= 0 && static_cast<std::size_t>(index) < tabs.size())
            setSelectedTab(tabs[static_cast<std::size_t>(index)]);
    });
    column->addWidget(tabBar_);

    body_ = new ScrollingColumn;
    body_->setObjectName(QStringLiteral("wifiContent"));
    notice_ = new NoticeCard;
    notice_->hide();
    body_->column()->addWidget(notice_);
    signalTab_ = new WiFiSignalTabView;
    body_->column()->addWidget(signalTab_);
    channelsTab_ = new WiFiChannelsTabView;
    body_->column()->addWidget(channelsTab_);
    networksTab_ = new WiFiNetworksTabView;
    body_->column()->addWidget(networksTab_);
    // Both tabs' buttons start the same scan; the service ignores a second one while it runs.
    connect(channelsTab_, &WiFiChannelsTabView::scanRequested, this, [this] { service_->scanNearbyNetworks(); });
    connect(networksTab_, &WiFiNetworksTabView::scanRequested, this, [this] { service_->scanNearbyNetworks(); });
    column->addWidget(body_, 1);
    setSelectedTab(WiFiTab::signal);
}

void WiFiAnalyzerView::setSelectedTab(WiFiTab tab)
{
    const bool changed = tab != selectedTab_;
    selectedTab_ = tab;
    std::vector<ToolTabBar::Tab> tabs;
    for (WiFiTab t : allCases<WiFiTab>())
        tabs.push_back({text(t), icon(t), t == tab});
    tabBar_->render(tabs);
    signalTab_->setVisible(tab == WiFiTab::signal);
    channelsTab_->setVisible(tab == WiFiTab::channels);
    networksTab_->setVisible(tab == WiFiTab::networks);
    if (changed)
        body_->scrollToTop();
}

void WiFiAnalyzerView::refresh()
{
    refresh_.markCurrent();
    model_ = WiFiAnalyzerPresenter::present(*service_, clock_.now());
    header_->setSubtitle(model_.header.connectedLine);
    badge_->render(model_.header);
    if (model_.notice)
        notice_->setNotice(model_.notice->icon, model_.notice->iconColor, model_.notice->title, model_.notice->detail);
    notice_->setVisible(model_.notice.has_value());
    signalTab_->render(model_.signal);
    channelsTab_->render(model_.channels, model_.scan);
    networksTab_->render(model_.networks, model_.scan);
}

QString WiFiAnalyzerView::badgeQualityText() const { return badge_->quality->text(); }

QString WiFiAnalyzerView::badgeSnrText() const { return badge_->snr->text(); }

void WiFiAnalyzerView::startService() { service_->start(samplingInterval); }

void WiFiAnalyzerView::stopService() { service_->stop(); }

void WiFiAnalyzerView::shown() { refresh_.shown(); }

} // namespace tesmar
