#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Views/Bandwidth/BandwidthMonitorPresenter.h"
#include "Views/Components/ToolScreen.h"
#include "Views/Components/VisibleRefresh.h"

namespace tesmar {

class DividedList;
class HourlyUsageChartView;
class NoticeCard;
class SegmentedPicker;
class ThemedLabel;
class ToolScreenHeader;

// The Bandwidth tab of the dashboard: live download and upload rates, the usage of today, this
// week or this month, the bytes of each hour and the busiest processes, under a fixed header.
//
// The screen owns its service for as long as it exists. It samples the interface counters every
// 2 s while it is shown: the service starts when the screen is shown and stops (saving the daily
// usage) when it is hidden or destroyed.
class BandwidthMonitorView : public ToolScreen {
    Q_OBJECT

public:
    explicit BandwidthMonitorView(QWidget *parent = nullptr);
    explicit BandwidthMonitorView(std::unique_ptr<BandwidthMonitorService> service,
        TimeProviding &clock = SystemTimeProvider::shared(), QWidget *parent = nullptr);
    ~BandwidthMonitorView() override;

    BandwidthMonitorService &service() const { return *service_; }
    BandwidthTimeRange timeRange() const { return range_; }
    void setTimeRange(BandwidthTimeRange range);

    void refresh();
    const BandwidthMonitorModel &model() const { return model_; }

    // For tests.
    ToolScreenHeader *header() const { return header_; }
    QString headerRate(bool download) const;
    QString cardRate(bool download) const;
    QString cardTotal(bool download) const;
    double barFraction(bool download) const;
    // Whether the rate bar is moving to a new length now.
    bool barAnimating(bool download) const;
    SegmentedPicker *rangePicker() const { return picker_; }
    QString statValue(int index) const;
    bool showsHourlyChart() const;
    HourlyUsageChartView *hourlyChart() const { return chart_; }
    QString appCountText() const;
    QString appEmptyText() const;
    int shownAppRows() const;
    int shownAppDividers() const;
    NoticeCard *notice() const { return notice_; }

    static constexpr double samplingInterval = 2.0;

protected:
    void startService() override;
    void stopService() override;
    void shown() override;

private:
    class RateBar;
    struct RateCard {
        ThemedLabel *headerRate = nullptr;
        ThemedLabel *rate = nullptr;
        RateBar *bar = nullptr;
        ThemedLabel *total = nullptr;
    };
    void build();
    QWidget *buildRateCard(bool download);
    QWidget *buildUsageCard();
    QWidget *buildHourlyCard();
    QWidget *buildAppsCard();

    std::unique_ptr<BandwidthMonitorService> service_;
    TimeProviding &clock_;
    VisibleRefresh refresh_;
    BandwidthTimeRange range_ = BandwidthTimeRange::today;
    BandwidthMonitorModel model_;

    ToolScreenHeader *header_ = nullptr;
    NoticeCard *notice_ = nullptr;
    std::array<RateCard, 2> cards_; // download, upload
    SegmentedPicker *picker_ = nullptr;
    ThemedLabel *usageNote_ = nullptr;
    std::array<ThemedLabel *, 3> statValues_{};
    ThemedLabel *hourlyEmpty_ = nullptr;
    HourlyUsageChartView *chart_ = nullptr;
    ThemedLabel *appCount_ = nullptr;
    ThemedLabel *appNote_ = nullptr;
    ThemedLabel *appEmpty_ = nullptr;
    DividedList *appList_ = nullptr;
    std::vector<AppRowModel> shownApps_;
};

} // namespace tesmar
