#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "State/AppState.h"
#include "Models/NetworkMetric.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/HistoryNoticePresenter.h"
#include "Views/Dashboard/DashboardTab.h"

namespace tesmar {

// The dashboard's frame around the selected screen: the sidebar's sections and buttons, its
// status footer, and the title bar.
struct DashboardFrameModel {
    struct Button {
        DashboardTab tab;
        QString title;
        QString icon;
        bool selected = false;
        NamedColor color;      // primary purple when selected, secondary text otherwise
        NamedColor background; // primary purple at 12 % when selected, clear otherwise
        bool operator==(const Button &) const = default;
    };
    struct Section {
        TabCategory category;
        QString heading; // "MONITORING"
        std::vector<Button> buttons;
        bool operator==(const Section &) const = default;
    };

    std::vector<Section> sections;
    NamedColor footerColor;
    QString footerText; // the status word
    QString title;      // the selected tab's title
    std::optional<QString> lastUpdated; // "Last updated: 14:05", once there is a sample
    AppState::NetworkStatus status = AppState::NetworkStatus::unknown;
    std::optional<HistoryNoticeModel> historyNotice; // a banner while the history is not being saved

    bool operator==(const DashboardFrameModel &) const = default;
};

class DashboardPresenter {
public:
    DashboardPresenter() = delete;

    // While monitoring is paused the frame shows no status of the connection: the footer says that
    // monitoring is paused and the badge that the status is unknown.
    static DashboardFrameModel present(DashboardTab selected, AppState::NetworkStatus status,
        const std::optional<NetworkMetric> &latestMetric,
        const StoreWriter::Status &store = StoreWriter::Status::fine(), bool isMonitoring = true);
    static std::vector<DashboardFrameModel::Section> sidebar(DashboardTab selected);
};

} // namespace tesmar
