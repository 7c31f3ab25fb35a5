#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Views/Components/ColorCatalogue.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Devices/NetworkScannerPresenter.h"

namespace tesmar {
namespace {

using Device = NetworkScannerService::NetworkDevice;
using Type = NetworkScannerService::DeviceType;
using Sort = NetworkScannerPresenter::SortOption;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

Device device(const char *address, Type type = Type::unknown, std::optional<QString> name = std::nullopt,
    std::optional<double> responseMs = std::nullopt, std::optional<QString> vendor = std::nullopt)
{
    Device d;
    d.id = QUuid::createUuid();
    d.ipAddress = QString::fromLatin1(address);
    d.hostname = std::move(name);
    d.deviceType = type;
    d.responseTimeMs = responseMs;
    d.vendor = std::move(vendor);
    d.lastSeen = dateFromSecondsSince1970(1'700'000'000.0);
    d.discoveryMethod = QStringLiteral("TCP/ARP scan");
    return d;
}

Device thisComputer(const char *address)
{
    Device d = device(address, Type::computer, QStringLiteral("workstation"), 0.0);
    d.isCurrentDevice = true;
    d.discoveryMethod = QStringLiteral("self");
    return d;
}

QStringList addresses(const std::vector<Device> &devices)
{
    QStringList out;
    for (const Device &d : devices)
        out << d.ipAddress;
    return out;
}

// A small network as a scan leaves it, in the service's order.
std::vector<Device> network()
{
    return {
        thisComputer("192.168.1.50"),
        device("192.168.1.1", Type::router, QStringLiteral("Gateway/Router")),
        device("192.168.1.10", Type::printer, QStringLiteral("office-printer.lan"), 45.0, QStringLiteral("Canon")),
        device("192.168.1.9", Type::phone, std::nullopt, 120.0, QStringLiteral("Apple")),
        device("192.168.1.2", Type::nas, QStringLiteral("Synology"), 12.0),
        device("192.168.1.30", Type::tv, QStringLiteral("living-room-tv"), std::nullopt, QStringLiteral("Roku")),
        device("192.168.1.31", Type::router, QStringLiteral("mesh-node"), 8.0, QStringLiteral("Ubiquiti")),
    };
}

TEST(DeviceSearch, MatchesAddressNameTypeAndVendorIgnoringCase)
{
    const struct {
        const char *search;
        QStringList expected; // by address
    } cases[] = {
        {"", {"192.168.1.50", "192.168.1.1", "192.168.1.2", "192.168.1.9", "192.168.1.10", "192.168.1.30", "192.168.1.31"}},
        {"router", {"192.168.1.1", "192.168.1.31"}},             // the type name, and a host name
        {"CANON", {"192.168.1.10"}},                             // the vendor, in capitals
        {"1.3", {"192.168.1.30", "192.168.1.31"}},                // part of an address
        {"synology", {"192.168.1.2"}},                            // a host name
        {"phone/tab", {"192.168.1.9"}},                           // the type name "Phone/Tablet"
        {"workstation", {"192.168.1.50"}},                        // this computer is searched like the rest
        {" ", {"192.168.1.30"}},                                   // used as typed: only "Smart TV" has a space
        {"self", {}},                                              // the discovery method is not searched
        {"45", {}},                                                // nor the response time
    };
    for (const auto &c : cases) {
        const auto listed = NetworkScannerPresenter::filteredDevices(network(), QString::fromLatin1(c.search), std::nullopt, Sort::ip);
        EXPECT_EQ(addresses(listed), c.expected) << '"' << c.search << '"';
    }

    // A MAC address finds nothing, and search and type filter combine.
    std::vector<Device> withMac = network();
    withMac[2].macAddress = QStringLiteral("a4:2b:b0:12:34:56");
    EXPECT_TRUE(NetworkScannerPresenter::filteredDevices(withMac, QStringLiteral("a4:2b"), std::nullopt, Sort::ip).empty());
    EXPECT_EQ(addresses(NetworkScannerPresenter::filteredDevices(network(), QStringLiteral("router"), Type::router, Sort::ip)),
        (QStringList{"192.168.1.1", "192.168.1.31"}));
    EXPECT_TRUE(NetworkScannerPresenter::filteredDevices(network(), QStringLiteral("canon"), Type::router, Sort::ip).empty());
}

TEST(DeviceSort, EachOrderPutsThisComputerFirst)
{
    const struct {
        Sort sort;
        QStringList expected;
    } cases[] = {
        // Numbers, not text: .2 before .9 before .10.
        {Sort::ip, {"192.168.1.50", "192.168.1.1", "192.168.1.2", "192.168.1.9", "192.168.1.10", "192.168.1.30", "192.168.1.31"}},
        // Case-sensitive names, the address text for a device without one ("192..." before letters).
        {Sort::name, {"192.168.1.50", "192.168.1.9", "192.168.1.1", "192.168.1.2", "192.168.1.30", "192.168.1.31", "192.168.1.10"}},
        // Routers first in the service's order, then by type name: NAS, Phone, Printer, TV.
        {Sort::type, {"192.168.1.50", "192.168.1.1", "192.168.1.31", "192.168.1.2", "192.168.1.9", "192.168.1.10", "192.168.1.30"}},
        // Fastest first; no time sorts as 9999 ms.
        {Sort::response, {"192.168.1.50", "192.168.1.31", "192.168.1.2", "192.168.1.10", "192.168.1.9", "192.168.1.1", "192.168.1.30"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(addresses(NetworkScannerPresenter::filteredDevices(network(), {}, std::nullopt, c.sort)), c.expected)
            << text(c.sort).toStdString();
}

TEST(DeviceSort, NamesAreOrderedByTextNotLocale)
{
    std::vector<Device> devices{device("10.0.0.1", Type::unknown, QStringLiteral("b-host")),
        device("10.0.0.2", Type::unknown, QStringLiteral("Zebra")), device("10.0.0.9"), device("10.0.0.10"),
        device("10.0.0.3", Type::unknown, QStringLiteral("e\u0301cole")), // decomposed é
        device("10.0.0.4", Type::unknown, QStringLiteral("\u00e9t\u00e9"))};
    EXPECT_EQ(addresses(NetworkScannerPresenter::filteredDevices(devices, {}, std::nullopt, Sort::name)),
        // "10.0.0.10" before "10.0.0.9" as text; upper case before lower; é (composed) after ASCII.
        (QStringList{"10.0.0.10", "10.0.0.9", "10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.4"}));
}

// Sorting relies on a strict weak order: irreflexive, asymmetric, transitive, and with ties that
// are transitive too. The raw rules tied a prefix with longer addresses that differ from each
// other, and NaN response times with everything.
TEST(DeviceSort, EveryOrderIsAStrictWeakOrder)
{
    std::vector<Device> devices{
        device("10.0.0"), device("10.0.0.1"), device("10.0.0.2"), device("10.0.0.2"), device("fe80::1"), device("host.lan"),
        device("10.0.0.3", Type::router, std::nullopt, nan), device("10.0.0.4", Type::router, std::nullopt, inf),
        device("10.0.0.5", Type::tv, QStringLiteral("tv"), -inf), device("10.0.0.6", Type::tv, QStringLiteral("TV"), 9999.0),
        device("10.0.0.7", Type::camera, QStringLiteral("tv"), 5.0), thisComputer("10.0.0.99"), thisComputer("10.0.0.98"),
    };
    for (Sort sort : allCases<Sort>()) {
        const auto less = [sort](const Device &a, const Device &b) { return NetworkScannerPresenter::comesBefore(sort, a, b); };
        const auto tie = [&](const Device &a, const Device &b) { return !less(a, b) && !less(b, a); };
        for (const Device &a : devices) {
            EXPECT_FALSE(less(a, a)) << text(sort).toStdString();
            for (const Device &b : devices) {
                EXPECT_FALSE(less(a, b) && less(b, a)) << text(sort).toStdString();
                for (const Device &c : devices) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c)) << text(sort).toStdString();
                    }
                    if (tie(a, b) && tie(b, c)) {
                        EXPECT_TRUE(tie(a, c)) << text(sort).toStdString() << " " << a.ipAddress.toStdString() << " "
                                               << b.ipAddress.toStdString() << " " << c.ipAddress.toStdString();
                    }
                }
            }
        }
    }
    // A prefix comes before the longer addresses; texts without numbers come after all addresses.
    EXPECT_TRUE(NetworkScannerPresenter::comesBefore(Sort::ip, device("10.0.0"), device("10.0.0.1")));
    EXPECT_TRUE(NetworkScannerPresenter::comesBefore(Sort::ip, device("10.0.0.200"), device("fe80::1")));
    // Times that are not finite count as absent (9999 ms), never as fast.
    EXPECT_TRUE(NetworkScannerPresenter::comesBefore(Sort::response, device("10.0.0.7", Type::tv, {}, 5.0),
        device("10.0.0.3", Type::tv, {}, nan)));
    EXPECT_FALSE(NetworkScannerPresenter::comesBefore(Sort::response, device("10.0.0.5", Type::tv, {}, -inf),
        device("10.0.0.7", Type::tv, {}, 5.0)));
}

TEST(DeviceFilterChips, AllThenTypesByNameWithCountsOverEveryDevice)
{
    const std::vector<FilterChipModel> chips = NetworkScannerPresenter::chips(network(), std::nullopt);
    QStringList labels;
    std::vector<int> counts;
    for (const FilterChipModel &chip : chips) {
        labels << chip.label;
        counts.push_back(chip.count);
    }
    EXPECT_EQ(labels, (QStringList{"All", "Computer", "NAS/Storage", "Phone/Tablet", "Printer", "Router", "Smart TV"}));
    EXPECT_EQ(counts, (std::vector<int>{7, 1, 1, 1, 1, 2, 1}));
    EXPECT_TRUE(chips[0].isSelected);
    EXPECT_FALSE(chips[0].icon.has_value());
    EXPECT_EQ(chips[5].icon, QStringLiteral("wifi.router"));
    EXPECT_EQ(chips[5].type, Type::router);

    // The counts stay while a search hides devices, and follow the chosen filter.
    NetworkScannerPresenter presenter;
    presenter.setSearchText(QStringLiteral("canon"));
    presenter.chooseChip(Type::router);
    NetworkScannerPresenter::ScanState state;
    state.devices = network();
    const NetworkScannerModel model = presenter.present(state, dateFromSecondsSince1970(1'700'000'000.0));
    EXPECT_EQ(model.chips[0].count, 7);
    EXPECT_FALSE(model.chips[0].isSelected);
    EXPECT_TRUE(model.chips[5].isSelected);
    EXPECT_EQ(model.devicesCapsule, QStringLiteral("7 devices"));
    EXPECT_EQ(model.typesCapsule, QStringLiteral("6 types"));
    EXPECT_TRUE(model.cards.empty());

    // Nothing known: no chips at all.
    EXPECT_TRUE(NetworkScannerPresenter::chips({}, std::nullopt).empty());
}

TEST(DeviceFilterChips, AFilterWhoseTypeIsGoneKeepsItsChipSelectedWithCountZero)
{
    NetworkScannerPresenter presenter;
    presenter.chooseChip(Type::printer);
    NetworkScannerPresenter::ScanState state;
    state.devices = {thisComputer("192.168.1.50"), device("192.168.1.1", Type::router)};
    const NetworkScannerModel model = presenter.present(state, dateFromSecondsSince1970(1'700'000'000.0));
    ASSERT_EQ(model.chips.size(), 4u);
    EXPECT_EQ(model.chips[2].label, "Printer");
    EXPECT_EQ(model.chips[2].count, 0);
    EXPECT_TRUE(model.chips[2].isSelected);
    EXPECT_FALSE(model.chips[0].isSelected);
    EXPECT_TRUE(model.cards.empty());

    // The filter also keeps its chip while nothing is known (a new scan has just emptied the list).
    state.devices.clear();
    state.isScanning = true;
    const NetworkScannerModel scanning = presenter.present(state, dateFromSecondsSince1970(1'700'000'000.0));
    ASSERT_EQ(scanning.chips.size(), 2u);
    EXPECT_EQ(scanning.chips[1].count, 0);
    EXPECT_TRUE(scanning.chips[1].isSelected);

    // Its chip clears it, as "All" does; another type switches to that type.
    presenter.chooseChip(Type::printer);
    EXPECT_FALSE(presenter.filterByType().has_value());
    presenter.chooseChip(Type::router);
    presenter.chooseChip(Type::computer);
    EXPECT_EQ(presenter.filterByType(), Type::computer);
    presenter.chooseChip(std::nullopt);
    EXPECT_FALSE(presenter.filterByType().has_value());
}

TEST(DeviceCard, ResponseTimeColoursAndTexts)
{
    const struct {
        double ms;
        const char *text;
        const char *color;
    } cases[] = {
        {0, "0ms", "StatusGood"},
        {29.6, "30ms", "StatusGood"}, // the colour goes by the unrounded value
        {30, "30ms", "StatusWarning"},
        {99.7, "100ms", "StatusWarning"},
        {100, "100ms", "StatusBad"},
        {1500.4, "1500ms", "StatusBad"},
    };
    for (const auto &c : cases) {
        const DeviceCardModel card = DeviceCardPresenter::present(device("10.0.0.2", Type::tv, {}, c.ms), false);
        EXPECT_EQ(card.responseText, QString::fromLatin1(c.text)) << c.ms;
        EXPECT_EQ(card.responseColor.name, QString::fromLatin1(c.color)) << c.ms;
    }
    EXPECT_EQ(DeviceCardPresenter::responseTimeColor(nan).name, "StatusBad");
    // A time that is not a number is not shown at all.
    EXPECT_FALSE(DeviceCardPresenter::present(device("10.0.0.2", Type::tv, {}, nan), false).responseText.has_value());
    EXPECT_FALSE(DeviceCardPresenter::present(device("10.0.0.2", Type::tv, {}, inf), false).responseText.has_value());
}

TEST(DeviceCard, NamePortsTypeAndState)
{
    Device d = device("10.0.0.7", Type::camera);
    DeviceCardModel card = DeviceCardPresenter::present(d, true);
    EXPECT_EQ(card.name, "10.0.0.7"); // no host name: the address twice
    EXPECT_EQ(card.ipAddress, "10.0.0.7");
    EXPECT_FALSE(card.openPortCount.has_value());
    EXPECT_FALSE(card.responseText.has_value());
    EXPECT_EQ(card.typeName, "Camera");
    EXPECT_EQ(card.typeIcon, "video");
    EXPECT_EQ(card.typeColor.name, "DeviceTypeCamera");
    EXPECT_EQ(card.onlineColor.name, "StatusGood");
    EXPECT_TRUE(card.isSelected);
    EXPECT_FALSE(card.showsCurrentDeviceStar);

    d.hostname = QStringLiteral("doorbell");
    d.openPorts = {554, 80, 443};
    d.isOnline = false;
    card = DeviceCardPresenter::present(d, false);
    EXPECT_EQ(card.name, "doorbell");
    EXPECT_EQ(card.openPortCount, QStringLiteral("3"));
    EXPECT_EQ(card.onlineColor.name, "StatusBad");
    EXPECT_TRUE(DeviceCardPresenter::present(thisComputer("10.0.0.9"), false).showsCurrentDeviceStar);
}

TEST(DeviceCard, EveryTypeHasAColourOfTheCatalogueInBothAppearances)
{
    const ColorCatalogue &catalogue = ColorCatalogue::shared();
    QStringList seen;
    for (Type type : allCases<Type>()) {
        const NamedColor color = DeviceCardPresenter::deviceColor(type);
        EXPECT_TRUE(catalogue.color(color.name, ColorScheme::light).has_value()) << color.name.toStdString();
        EXPECT_TRUE(catalogue.color(color.name, ColorScheme::dark).has_value()) << color.name.toStdString();
        seen << color.name;
    }
    EXPECT_EQ(DeviceCardPresenter::deviceColor(Type::router).name, "PrimaryPurple");
    EXPECT_EQ(DeviceCardPresenter::deviceColor(Type::printer).name, "SystemGray");
    EXPECT_EQ(DeviceCardPresenter::deviceColor(Type::unknown).name, "TextSecondary");
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 10); // every type tells itself apart
}

TEST(DeviceDetail, RowsPortsAndActions)
{
    Device d = device("192.168.1.20", Type::computer, std::nullopt, 29.96);
    d.openPorts = {8080, 22, 443, 6000};
    const DeviceDetailModel m = DeviceDetailPresenter::present(d);
    EXPECT_EQ(m.name, "192.168.1.20");
    EXPECT_FALSE(m.currentDeviceBadge.has_value());
    EXPECT_EQ(m.statusText, "Online");

    QStringList labels, values;
    for (const auto &row : m.rows) {
        labels << row.label;
        values << row.value;
    }
    EXPECT_EQ(labels, (QStringList{"IP Address", "Hostname", "MAC Address", "Vendor", "Response Time", "Last Seen", "Discovery"}));
    EXPECT_EQ(values[1], QStringLiteral("\u2014"));
    EXPECT_EQ(values[2], QStringLiteral("\u2014"));
    EXPECT_EQ(values[3], QStringLiteral("\u2014"));
    EXPECT_EQ(values[4], "30.0 ms");
    EXPECT_EQ(m.rows[4].valueColor.name, "StatusGood"); // 29.96 is below 30
    EXPECT_TRUE(m.rows[0].isMono);
    EXPECT_TRUE(m.rows[2].isMono);
    EXPECT_EQ(values[6], "TCP/ARP scan");

    EXPECT_EQ(m.portsTitle, QStringLiteral("Open Ports (4)"));
    ASSERT_EQ(m.ports.size(), 4u);
    EXPECT_EQ(m.ports[0], (DeviceDetailModel::Port{"22", "SSH"}));
    EXPECT_EQ(m.ports[1], (DeviceDetailModel::Port{"443", "HTTPS"}));
    EXPECT_EQ(m.ports[2], (DeviceDetailModel::Port{"6000", "Unknown"}));
    EXPECT_EQ(m.ports[3], (DeviceDetailModel::Port{"8080", "HTTP Alt"}));

    ASSERT_EQ(m.actions.size(), 3u);
    EXPECT_EQ(m.actions[0].title, "Open Web");
    EXPECT_EQ(m.actions[0].url, QUrl(QStringLiteral("https://192.168.1.20")));
    EXPECT_EQ(m.actions[1].title, "SSH");
    EXPECT_EQ(m.actions[1].url, QUrl(QStringLiteral("ssh://192.168.1.20")));
    EXPECT_EQ(m.actions[2].title, "Copy IP");
    EXPECT_EQ(m.actions[2].text, "192.168.1.20");

    // Without a time there is no such row; without ports no ports card and only "Copy IP".
    const DeviceDetailModel bare = DeviceDetailPresenter::present(device("192.168.1.21"));
    EXPECT_EQ(bare.rows.size(), 6u);
    EXPECT_FALSE(bare.portsTitle.has_value());
    ASSERT_EQ(bare.actions.size(), 1u);
    EXPECT_EQ(bare.actions[0].title, "Copy IP");

    const DeviceDetailModel self = DeviceDetailPresenter::present(thisComputer("192.168.1.50"));
    EXPECT_EQ(self.currentDeviceBadge, QStringLiteral("This Computer"));
    EXPECT_EQ(self.name, "workstation");
}

TEST(DeviceDetail, WebAndSshAddressesAreBuiltFromTheIpv4AddressOnly)
{
    const struct {
        std::vector<int> ports;
        const char *address;
        std::optional<QString> hostname;
        QStringList urls;
    } cases[] = {
        {{80}, "10.1.2.3", QStringLiteral("nas.lan"), {"http://10.1.2.3"}},
        {{443}, "10.1.2.3", std::nullopt, {"https://10.1.2.3"}},
        {{80, 443}, "10.1.2.3", std::nullopt, {"https://10.1.2.3"}},
        {{22}, "10.1.2.3", QStringLiteral("evil.example@attacker"), {"ssh://10.1.2.3"}},
        {{22, 80}, "fe80::1%eth0", std::nullopt, {}},      // not IPv4: nothing to open
        {{22, 80}, "10.1.2.3/evil", std::nullopt, {}},     // not an address at all
        {{22, 80}, "10.1.2.3 -oProxyCommand=x", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        Device d = device(c.address, Type::computer, c.hostname);
        d.openPorts = c.ports;
        QStringList urls;
        for (const DeviceDetailModel::Action &action : DeviceDetailPresenter::present(d).actions) {
            if (action.kind == DeviceDetailModel::Action::Kind::openUrl)
                urls << action.url.toString();
        }
        EXPECT_EQ(urls, c.urls) << c.address;
    }
}

TEST(NetworkScannerScreen, HeaderAndEmptyStateFollowTheScan)
{
    const Date now = dateFromSecondsSince1970(1'700'000'000.0);
    NetworkScannerPresenter presenter;
    NetworkScannerPresenter::ScanState state;

    // A fresh screen.
    NetworkScannerModel m = presenter.present(state, now);
    EXPECT_EQ(m.title, "Network Scanner");
    EXPECT_FALSE(m.devicesCapsule.has_value());
    EXPECT_EQ(m.statusLine, NetworkScannerModel::StatusLine::none);
    EXPECT_EQ(m.scanButtonText, "Scan");
    EXPECT_FALSE(m.progress.has_value());
    EXPECT_TRUE(m.showsEmptyState);
    EXPECT_FALSE(m.emptyWarning.has_value());
    EXPECT_EQ(m.emptyNote, "This will scan up to 254 addresses on your local subnet");
    EXPECT_FALSE(m.detail.has_value());
    EXPECT_EQ(m.emptyDetail.title, "Select a Device");

    // Scanning, nothing found yet: the main area at once.
    state.isScanning = true;
    state.status = QStringLiteral("Scanned 25/254 hosts...");
    state.progress = 0.5;
    m = presenter.present(state, now);
    EXPECT_FALSE(m.showsEmptyState);
    EXPECT_EQ(m.statusLine, NetworkScannerModel::StatusLine::scanning);
    EXPECT_EQ(m.statusText, "Scanned 25/254 hosts...");
    EXPECT_EQ(m.scanButtonText, "Stop");
    EXPECT_EQ(m.scanButtonIcon, "stop.fill");
    EXPECT_EQ(m.progress, 0.5);
    EXPECT_TRUE(m.cards.empty());
    state.progress = nan;
    EXPECT_EQ(presenter.present(state, now).progress, 0.0);

    // Done, with one device: the counts say so without a singular form.
    state.isScanning = false;
    state.devices = {thisComputer("10.0.0.2")};
    state.lastScanTime = now - std::chrono::duration<double>(125);
    m = presenter.present(state, now);
    EXPECT_EQ(m.devicesCapsule, QStringLiteral("1 devices"));
    EXPECT_EQ(m.typesCapsule, QStringLiteral("1 types"));
    EXPECT_EQ(m.statusText, "Last scan: 2m ago");
    EXPECT_FALSE(m.progress.has_value());

    // A scan that swept nothing says why, above the list.
    state.notice = QStringLiteral("Subnet not scanned: the connection runs through a VPN or tunnel.");
    EXPECT_EQ(presenter.present(state, now).notice, state.notice);

    // A failed scan with nothing known: the empty state's warning.
    state = {};
    state.errorMessage = QStringLiteral("No network connection: this computer has no default route.");
    m = presenter.present(state, now);
    EXPECT_TRUE(m.showsEmptyState);
    EXPECT_EQ(m.emptyWarning, state.errorMessage);
}

TEST(NetworkScannerScreen, TheSelectionIsACopyMarkedByAddress)
{
    NetworkScannerPresenter presenter;
    NetworkScannerPresenter::ScanState state;
    state.devices = network();
    Device twin = state.devices[3];
    twin.id = QUuid::createUuid();
    state.devices.push_back(twin); // the same address twice
    presenter.selectDevice(state.devices[3]);
    presenter.setSearchText(QStringLiteral("router"));
    NetworkScannerModel m = presenter.present(state, {});
    ASSERT_TRUE(m.detail.has_value());
    EXPECT_EQ(m.detail->name, "192.168.1.9"); // hidden by the search, still shown in the panel
    presenter.setSearchText({});
    m = presenter.present(state, {});
    int marked = 0;
    for (const DeviceCardModel &card : m.cards)
        marked += card.isSelected ? 1 : 0;
    EXPECT_EQ(marked, 2);

    // A later scan without the device leaves the panel as it was.
    state.devices = {thisComputer("192.168.1.50")};
    EXPECT_EQ(presenter.present(state, {}).detail->name, "192.168.1.9");
}

TEST(NetworkScannerScreen, TheLastScanTextIsRefreshedWhenItChanges)
{
    const Date last = dateFromSecondsSince1970(1'700'000'000.0);
    const auto at = [&](double seconds) { return last + std::chrono::duration<double>(seconds); };
    const struct {
        double elapsed;
        double wait;
    } cases[] = {
        {0, 60}, {59.5, 0.5}, {-30, 90}, {60, 60}, {125, 55}, {3599, 1}, {3600, 3600}, {7300, 3500}, {86400, 86400},
        {90000, 82800},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(NetworkScannerPresenter::secondsUntilLastScanTextChanges(last, at(c.elapsed)), c.wait) << c.elapsed;
    EXPECT_DOUBLE_EQ(NetworkScannerPresenter::secondsUntilLastScanTextChanges(last, at(nan)), 60);
    EXPECT_DOUBLE_EQ(NetworkScannerPresenter::secondsUntilLastScanTextChanges(last, at(59.99)), 0.1);
}

TEST(NetworkScannerScreen, SortOptionsHaveTheirTextsAndSymbols)
{
    QStringList texts, icons;
    for (Sort sort : allCases<Sort>()) {
        texts << text(sort);
        icons << icon(sort);
    }
    EXPECT_EQ(texts, (QStringList{"IP Address", "Name", "Type", "Response Time"}));
    EXPECT_EQ(icons, (QStringList{"number", "textformat", "square.grid.2x2", "clock"}));
    EXPECT_EQ(fromText<Sort>(QStringLiteral("Response Time")), Sort::response);
    EXPECT_FALSE(fromText<Sort>(QStringLiteral("response time")).has_value());
    EXPECT_EQ(NetworkScannerPresenter().sortBy(), Sort::type);
}

} // namespace
} // namespace tesmar
