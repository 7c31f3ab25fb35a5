#pragma once

#include <memory>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Views/Components/ToolScreen.h"
#include "Views/Components/VisibleRefresh.h"
#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

class NoticeCard;
class ScrollingColumn;
class ToolScreenHeader;
class ToolTabBar;
class WiFiChannelsTabView;
class WiFiNetworksTabView;
class WiFiSignalTabView;

// The WiFi tab of the dashboard: the current Wi-Fi link (signal, noise, rate, channel, identity),
// the congestion of the channels and the networks in range, under a fixed header and tab bar.
//
// The screen owns its service for as long as it exists. It reads the link once a second while it
// is shown: the service starts when the screen is shown and stops when it is hidden or destroyed.
// Readings and the last scan stay while the screen is hidden.
class WiFiAnalyzerView : public ToolScreen {
    Q_OBJECT

public:
    // A screen on the kernel's Wi-Fi readings.
    explicit WiFiAnalyzerView(QWidget *parent = nullptr);
    // A screen on the given service (tests and screenshots script its readings).
    explicit WiFiAnalyzerView(std::unique_ptr<WiFiAnalyzerService> service,
        TimeProviding &clock = SystemTimeProvider::shared(), QWidget *parent = nullptr);
    ~WiFiAnalyzerView() override;

    WiFiAnalyzerService &service() const { return *service_; }
    WiFiTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(WiFiTab tab);

    // Renders the service's state now (also called, once per turn, after each change).
    void refresh();
    const WiFiAnalyzerModel &model() const { return model_; }

    // For tests.
    ToolScreenHeader *header() const { return header_; }
    QString badgeQualityText() const;
    QString badgeSnrText() const;
    ToolTabBar *tabBar() const { return tabBar_; }
    NoticeCard *notice() const { return notice_; }
    WiFiSignalTabView *signalTab() const { return signalTab_; }
    WiFiChannelsTabView *channelsTab() const { return channelsTab_; }
    WiFiNetworksTabView *networksTab() const { return networksTab_; }

    static constexpr double samplingInterval = 1.0;

protected:
    void startService() override;
    void stopService() override;
    void shown() override;

private:
    class QualityBadge;
    void build();

    std::unique_ptr<WiFiAnalyzerService> service_;
    TimeProviding &clock_;
    VisibleRefresh refresh_;
    WiFiTab selectedTab_ = WiFiTab::signal;
    WiFiAnalyzerModel model_;

    ToolScreenHeader *header_ = nullptr;
    QualityBadge *badge_ = nullptr;
    ToolTabBar *tabBar_ = nullptr;
    ScrollingColumn *body_ = nullptr;
    NoticeCard *notice_ = nullptr;
    WiFiSignalTabView *signalTab_ = nullptr;
    WiFiChannelsTabView *channelsTab_ = nullptr;
    WiFiNetworksTabView *networksTab_ = nullptr;
};

} // namespace tesmar
