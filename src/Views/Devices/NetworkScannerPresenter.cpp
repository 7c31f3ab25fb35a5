#include "Views/Devices/NetworkScannerPresenter.h"

#include <algorithm>
#include <cmath>

#include "Utilities/DateFormatters.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

namespace {

using Device = NetworkScannerPresenter::Device;
using DeviceType = NetworkScannerPresenter::DeviceType;

// The decimal pieces of an address: split at ".", empty pieces dropped, pieces that do not read as
// a base-10 integer dropped.
std::vector<qlonglong> addressNumbers(const QString &address)
{
    std::vector<qlonglong> numbers;
    for (const QStringView piece : QStringView(address).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong value = piece.toLongLong(&ok, 10);
        if (ok)
            numbers.push_back(value);
    }
    return numbers;
}

// Addresses in numbers, piece by piece; a list that is a prefix of another comes first, and an
// address without any number (an IPv6 text) after every address with one.
bool addressBefore(const QString &a, const QString &b)
{
    const std::vector<qlonglong> na = addressNumbers(a);
    const std::vector<qlonglong> nb = addressNumbers(b);
    if (na.empty() != nb.empty())
        return nb.empty();
    return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end());
}

// Plain text order: Unicode scalar values after canonical composition, case-sensitive, no locale.
bool textBefore(const QString &a, const QString &b)
{
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// Missing and non-finite times count as absent, which sorts as 9999 ms.
double responseKey(const Device &device)
{
    return DeviceCardPresenter::shownResponseTime(device).value_or(9999.0);
}

bool matchesSearch(const Device &device, const QString &search)
{
    if (search.isEmpty())
        return true;
    return device.ipAddress.contains(search, Qt::CaseInsensitive)
        || (device.hostname && device.hostname->contains(search, Qt::CaseInsensitive))
        || text(device.deviceType).contains(search, Qt::CaseInsensitive)
        || (device.vendor && device.vendor->contains(search, Qt::CaseInsensitive));
}

} // namespace

QString text(NetworkScannerPresenter::SortOption option)
{
    using S = NetworkScannerPresenter::SortOption;
    switch (option) {
    case S::ip: return QStringLiteral("IP Address");
    case S::name: return QStringLiteral("Name");
    case S::type: return QStringLiteral("Type");
    case S::response: return QStringLiteral("Response Time");
    }
    return {};
}

QString icon(NetworkScannerPresenter::SortOption option)
{
    using S = NetworkScannerPresenter::SortOption;
    switch (option) {
    case S::ip: return QStringLiteral("number");
    case S::name: return QStringLiteral("textformat");
    case S::type: return QStringLiteral("square.grid.2x2");
    case S::response: return QStringLiteral("clock");
    }
    return {};
}

NetworkScannerPresenter::ScanState NetworkScannerPresenter::ScanState::of(const NetworkScannerService &scanner)
{
    return {scanner.discoveredDevices(), scanner.isScanning(), scanner.scanProgress(), scanner.scanStatus(),
        scanner.lastScanTime(), scanner.errorMessage(), scanner.scanNotice()};
}

bool NetworkScannerPresenter::comesBefore(SortOption sortBy, const Device &a, const Device &b)
{
    if (a.isCurrentDevice != b.isCurrentDevice)
        return a.isCurrentDevice;
    switch (sortBy) {
    case SortOption::ip:
        return addressBefore(a.ipAddress, b.ipAddress);
    case SortOption::name:
        return textBefore(DeviceCardPresenter::displayName(a), DeviceCardPresenter::displayName(b));
    case SortOption::type: {
        const bool ra = a.deviceType == DeviceType::router;
        const bool rb = b.deviceType == DeviceType::router;
        if (ra || rb)
            return ra && !rb;
        return textBefore(text(a.deviceType), text(b.deviceType));
    }
    case SortOption::response:
        return responseKey(a) < responseKey(b);
    }
    return false;
}

std::vector<Device> NetworkScannerPresenter::filteredDevices(const std::vector<Device> &devices, const QString &searchText,
    std::optional<DeviceType> filterByType, SortOption sortBy)
{
    std::vector<Device> result;
    for (const Device &device : devices) {
        if (!matchesSearch(device, searchText))
            continue;
        if (filterByType && device.deviceType != *filterByType)
            continue;
        result.push_back(device);
    }
    std::stable_sort(result.begin(), result.end(),
        [sortBy](const Device &a, const Device &b) { return comesBefore(sortBy, a, b); });
    return result;
}

std::map<DeviceType, int> NetworkScannerPresenter::deviceTypeCounts(const std::vector<Device> &devices)
{
    std::map<DeviceType, int> counts;
    for (const Device &device : devices)
        ++counts[device.deviceType];
    return counts;
}

std::vector<FilterChipModel> NetworkScannerPresenter::chips(const std::vector<Device> &devices,
    std::optional<DeviceType> filterByType)
{
    std::map<DeviceType, int> counts = deviceTypeCounts(devices);
    if (counts.empty() && !filterByType)
        return {};
    // The filter in force keeps its chip (count 0) so the user sees what empties the list.
    if (filterByType)
        counts.try_emplace(*filterByType, 0);

    std::vector<FilterChipModel> result;
    result.push_back({QStringLiteral("All"), static_cast<int>(devices.size()), std::nullopt, !filterByType, std::nullopt});
    std::vector<DeviceType> types;
    for (const auto &[type, count] : counts)
        types.push_back(type);
    std::sort(types.begin(), types.end(), [](DeviceType a, DeviceType b) { return textBefore(text(a), text(b)); });
    for (DeviceType type : types)
        result.push_back({text(type), counts[type], icon(type), filterByType == type, type});
    return result;
}

double NetworkScannerPresenter::secondsUntilLastScanTextChanges(Date lastScan, Date now)
{
    const double elapsed = (now - lastScan).count();
    double wait = 60;
    if (std::isfinite(elapsed)) {
        if (elapsed < 60)
            wait = 60 - elapsed; // "Just now" (a date in the future too) until a minute has passed
        else if (elapsed < 3600)
            wait = 60 - std::fmod(elapsed, 60);
        else if (elapsed < 86400)
            wait = 3600 - std::fmod(elapsed, 3600);
        else
            wait = 86400 - std::fmod(elapsed, 86400);
    }
    return std::max(wait, 0.1);
}

void NetworkScannerPresenter::chooseChip(std::optional<DeviceType> type)
{
    if (!type || filterByType_ == type)
        filterByType_.reset();
    else
        filterByType_ = type;
}

NetworkScannerModel NetworkScannerPresenter::present(const ScanState &state, Date now) const
{
    NetworkScannerModel m;
    m.title = QStringLiteral("Network Scanner");
    m.titleIcon = QStringLiteral("network");
    if (!state.devices.empty()) {
        m.devicesCapsule = QString::number(state.devices.size()) + QStringLiteral(" devices");
        m.typesCapsule = QString::number(deviceTypeCounts(state.devices).size()) + QStringLiteral(" types");
    }
    if (state.isScanning) {
        m.statusLine = NetworkScannerModel::StatusLine::scanning;
        m.statusText = state.status;
    } else if (state.lastScanTime) {
        m.statusLine = NetworkScannerModel::StatusLine::lastScan;
        m.statusText = QStringLiteral("Last scan: ") + DateFormatters::relativeTime(*state.lastScanTime, now);
    }
    m.scanButtonStops = state.isScanning;
    m.scanButtonText = state.isScanning ? QStringLiteral("Stop") : QStringLiteral("Scan");
    m.scanButtonIcon = state.isScanning ? QStringLiteral("stop.fill") : QStringLiteral("antenna.radiowaves.left.and.right");
    if (state.isScanning)
        m.progress = ViewNumbers::fraction(state.progress);

    m.showsEmptyState = state.devices.empty() && !state.isScanning;
    m.emptyIcon = QStringLiteral("network");
    m.emptyTitle = QStringLiteral("Discover Your Network");
    m.emptyMessage = QStringLiteral("Scan your local network to find all connected devices,\n"
                                    "including computers, phones, smart TVs, and IoT devices.");
    m.emptyWarning = state.errorMessage ? state.errorMessage : state.notice;
    m.startButtonText = QStringLiteral("Start Network Scan");
    m.startButtonIcon = QStringLiteral("antenna.radiowaves.left.and.right");
    // The sweep covers the on-link part of the /24: 254 addresses at most.
    m.emptyNote = QStringLiteral("This will scan up to 254 addresses on your local subnet");

    m.notice = state.notice;
    m.searchPlaceholder = QStringLiteral("Search devices...");
    m.showsClearSearch = !searchText_.isEmpty();
    m.sortText = text(sortBy_);
    m.sortIcon = icon(sortBy_);
    for (SortOption option : allCases<SortOption>())
        m.sortChoices.push_back({text(option), icon(option)});
    m.chips = chips(state.devices, filterByType_);
    for (const Device &device : filteredDevices(state.devices, searchText_, filterByType_, sortBy_)) {
        const bool selected = selectedDevice_ && selectedDevice_->ipAddress == device.ipAddress;
        m.cards.push_back(DeviceCardPresenter::present(device, selected));
    }

    if (selectedDevice_) {
        m.detail = DeviceDetailPresenter::present(*selectedDevice_);
        if (openFailure_ && openFailure_->ipAddress == selectedDevice_->ipAddress)
            m.detail->actionNotice = DeviceDetailPresenter::openFailedNotice(openFailure_->url);
    }
    m.emptyDetail = DeviceDetailPresenter::emptyDetail();
    return m;
}

} // namespace tesmar
