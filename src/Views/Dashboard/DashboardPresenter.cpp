#include "Views/Dashboard/DashboardPresenter.h"

#include "Utilities/DateFormatters.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

std::vector<DashboardFrameModel::Section> DashboardPresenter::sidebar(DashboardTab selected)
{
    std::vector<DashboardFrameModel::Section> sections;
    for (TabCategory c : allCases<TabCategory>()) {
        DashboardFrameModel::Section section{c, text(c).toUpper(), {}};
        for (DashboardTab tab : allCases<DashboardTab>()) {
            if (category(tab) != c)
                continue;
            const bool isSelected = tab == selected;
            section.buttons.push_back({tab, text(tab), icon(tab), isSelected,
                isSelected ? ThemeColors::primaryPurple() : ThemeColors::textSecondary(),
                isSelected ? ThemeColors::primaryPurple(0.12) : ThemeColors::clear()});
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

DashboardFrameModel DashboardPresenter::present(DashboardTab selected, AppState::NetworkStatus status,
    const std::optional<NetworkMetric> &latestMetric, const StoreWriter::Status &store, bool isMonitoring)
{
    if (!isMonitoring)
        status = AppState::NetworkStatus::unknown;
    DashboardFrameModel model;
    model.sections = sidebar(selected);
    model.footerColor = color(status);
    model.footerText = isMonitoring ? text(status) : QStringLiteral("Monitoring Paused");
    model.title = text(selected);
    if (latestMetric)
        model.lastUpdated = QStringLiteral("Last updated: ") + DateFormatters::shortTime(latestMetric->timestamp);
    model.status = status;
    model.historyNotice = HistoryNoticePresenter::present(store);
    return model;
}

} // namespace tesmar
