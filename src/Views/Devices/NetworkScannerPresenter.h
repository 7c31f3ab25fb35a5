#pragma once

#include <array>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "Services/NetworkScannerService.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"
#include "Views/Devices/DeviceCardPresenter.h"
#include "Views/Devices/DeviceDetailPresenter.h"

namespace tesmar {

// One rounded toggle of the type filter: "All" or a device type, with its count.
struct FilterChipModel {
    QString label;
    int count = 0;
    std::optional<QString> icon; // absent for "All"
    bool isSelected = false;
    std::optional<NetworkScannerService::DeviceType> type; // absent for "All"
    bool operator==(const FilterChipModel &) const = default;
};

// What the Devices tab shows: the header (title, counts, scan status, progress, Scan or Stop),
// then either the empty state or the list column (toolbar, notice, cards) beside the detail side.
struct NetworkScannerModel {
    struct SortChoice {
        QString text;
        QString icon;
        bool operator==(const SortChoice &) const = default;
    };
    enum class StatusLine { none, scanning, lastScan };

    // Header
    QString title; // "Network Scanner"
    QString titleIcon; // "network"
    std::optional<QString> devicesCapsule; // "5 devices" (the plural word for any count)
    std::optional<QString> typesCapsule;   // "3 types"
    StatusLine statusLine = StatusLine::none;
    QString statusText; // the service's status while scanning, "Last scan: 5m ago" after
    bool scanButtonStops = false;
    QString scanButtonText; // "Scan", "Stop"
    QString scanButtonIcon; // "antenna.radiowaves.left.and.right", "stop.fill"
    std::optional<double> progress; // 0 to 1, only while scanning

    bool showsEmptyState = true;
    // Empty state
    QString emptyIcon;    // "network"
    QString emptyTitle;   // "Discover Your Network"
    QString emptyMessage;
    std::optional<QString> emptyWarning; // why the last scan failed or swept nothing
    QString startButtonText; // "Start Network Scan"
    QString startButtonIcon;
    QString emptyNote; // "This will scan up to 254 addresses on your local subnet"

    // List column
    std::optional<QString> notice; // why the last scan swept nothing, above the list
    QString searchPlaceholder;     // "Search devices..."
    bool showsClearSearch = false;
    QString sortText; // the current order
    QString sortIcon;
    std::vector<SortChoice> sortChoices; // all four, in order
    std::vector<FilterChipModel> chips;  // empty: no chip strip
    std::vector<DeviceCardModel> cards;

    // Detail side: the selected device, or the prompt.
    std::optional<DeviceDetailModel> detail;
    EmptyDetailModel emptyDetail;

    bool operator==(const NetworkScannerModel &) const = default;
};

// The Devices tab's own state (search text, order, type filter, selected device) and the rules
// that turn the scanner's published values into the model. Plain C++: tests drive it directly.
class NetworkScannerPresenter {
public:
    using Device = NetworkScannerService::NetworkDevice;
    using DeviceType = NetworkScannerService::DeviceType;

    enum class SortOption { ip, name, type, response };

    // The scanner's published values at one moment.
    struct ScanState {
        std::vector<Device> devices;
        bool isScanning = false;
        double progress = 0;
        QString status;
        std::optional<Date> lastScanTime;
        std::optional<QString> errorMessage;
        std::optional<QString> notice;

        static ScanState of(const NetworkScannerService &scanner);
    };

    // Search (address, host name, type name, vendor; ignoring case), type filter, then a stable
    // sort by `sortBy`, this computer first.
    static std::vector<Device> filteredDevices(const std::vector<Device> &devices, const QString &searchText,
        std::optional<DeviceType> filterByType, SortOption sortBy);
    // Devices per type over every device; a type is a key only when some device has it.
    static std::map<DeviceType, int> deviceTypeCounts(const std::vector<Device> &devices);
    // Whether `a` is listed before `b` in the given order: a strict weak order.
    static bool comesBefore(SortOption sortBy, const Device &a, const Device &b);
    // "All" and one chip per type present, by type name; a type filter in force keeps its chip,
    // selected, even when no device has that type any more (count 0).
    static std::vector<FilterChipModel> chips(const std::vector<Device> &devices, std::optional<DeviceType> filterByType);
    // How long until the "Last scan: " text changes, in seconds (at least a tenth).
    static double secondsUntilLastScanTextChanges(Date lastScan, Date now);

    const QString &searchText() const { return searchText_; }
    SortOption sortBy() const { return sortBy_; }
    const std::optional<DeviceType> &filterByType() const { return filterByType_; }
    const std::optional<Device> &selectedDevice() const { return selectedDevice_; }

    void setSearchText(const QString &text) { searchText_ = text; }
    void setSortBy(SortOption option) { sortBy_ = option; }
    // A chip's click: "All" clears the filter; a type chip sets it, or clears it when in force.
    void chooseChip(std::optional<DeviceType> type);
    // A card's click: the panel keeps this copy, whatever later scans publish.
    void selectDevice(const Device &device)
    {
        selectedDevice_ = device;
        openFailure_.reset();
    }
    // A quick action handed an address to the desktop; later, no application opened it. The
    // detail side says so under the actions while it shows that device, until the next action.
    void actionStarted() { openFailure_.reset(); }
    void openFailed(const QString &ipAddress, const QUrl &url) { openFailure_ = {ipAddress, url}; }

    NetworkScannerModel present(const ScanState &state, Date now) const;

private:
    QString searchText_;
    SortOption sortBy_ = SortOption::type;
    std::optional<DeviceType> filterByType_;
    std::optional<Device> selectedDevice_;
    struct OpenFailure {
        QString ipAddress;
        QUrl url;
    };
    std::optional<OpenFailure> openFailure_;
};

// "IP Address", "Name", "Type", "Response Time".
QString text(NetworkScannerPresenter::SortOption option);
// "number", "textformat", "square.grid.2x2", "clock".
QString icon(NetworkScannerPresenter::SortOption option);

template <> struct EnumCases<NetworkScannerPresenter::SortOption> {
    using S = NetworkScannerPresenter::SortOption;
    static constexpr std::array values{S::ip, S::name, S::type, S::response};
};

} // namespace tesmar
