#include "Services/NetworkScannerService.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include <QFile>
#include <QSysInfo>
#include <QTextStream>
#include <QTimer>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/ArpTable.h"
#include "Platform/BackgroundTask.h"
#include "Platform/TcpConnector.h"
#include "Services/DeviceClassifier.h"
#include "Services/SubnetSweep.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

using Clock = std::chrono::steady_clock;

void log(const QString &line) { QTextStream(stdout) << "[NetworkScanner] " << line << Qt::endl; }

// The machine's maker as the firmware tells it; absent when it says nothing useful.
std::optional<QString> firmwareVendor()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString vendor = QString::fromUtf8(file.read(256)).trimmed();
    static const QStringList placeholders{QStringLiteral("To Be Filled By O.E.M."), QStringLiteral("System manufacturer"),
        QStringLiteral("Default string"), QStringLiteral("Not Specified"), QStringLiteral("OEM"), QStringLiteral("Unknown")};
    if (vendor.isEmpty() || placeholders.contains(vendor, Qt::CaseInsensitive))
        return std::nullopt;
    return vendor;
}

int rank(const NetworkScannerService::NetworkDevice &device)
{
    if (device.isCurrentDevice)
        return 0;
    return device.deviceType == NetworkScannerService::DeviceType::router ? 1 : 2;
}

} // namespace

// --- Types -----------------------------------------------------------------------------------------

QString text(NetworkScannerService::DeviceType type)
{
    using T = NetworkScannerService::DeviceType;
    switch (type) {
    case T::router: return QStringLiteral("Router");
    case T::computer: return QStringLiteral("Computer");
    case T::phone: return QStringLiteral("Phone/Tablet");
    case T::tv: return QStringLiteral("Smart TV");
    case T::iot: return QStringLiteral("IoT Device");
    case T::printer: return QStringLiteral("Printer");
    case T::nas: return QStringLiteral("NAS/Storage");
    case T::camera: return QStringLiteral("Camera");
    case T::gameConsole: return QStringLiteral("Game Console");
    case T::unknown: return QStringLiteral("Unknown");
    }
    return {};
}

QString icon(NetworkScannerService::DeviceType type)
{
    using T = NetworkScannerService::DeviceType;
    switch (type) {
    case T::router: return QStringLiteral("wifi.router");
    case T::computer: return QStringLiteral("laptopcomputer");
    case T::phone: return QStringLiteral("iphone");
    case T::tv: return QStringLiteral("tv");
    case T::iot: return QStringLiteral("sensor");
    case T::printer: return QStringLiteral("printer");
    case T::nas: return QStringLiteral("externaldrive.connected.to.line.below");
    case T::camera: return QStringLiteral("video");
    case T::gameConsole: return QStringLiteral("gamecontroller");
    case T::unknown: return QStringLiteral("questionmark.circle");
    }
    return {};
}

size_t qHash(const NetworkScannerService::NetworkDevice &device, size_t seed)
{
    return qHash(device.ipAddress, seed);
}

const std::array<const char *, 20> &NetworkScannerService::bonjourServiceTypes()
{
    static const std::array<const char *, 20> types{"_http._tcp", "_https._tcp", "_ssh._tcp", "_smb._tcp",
        "_afpovertcp._tcp", "_rfb._tcp", "_printer._tcp", "_ipp._tcp", "_airplay._tcp", "_raop._tcp",
        "_homekit._tcp", "_hap._tcp", "_companion-link._tcp", "_googlecast._tcp", "_spotify-connect._tcp",
        "_workstation._tcp", "_device-info._tcp", "_sleep-proxy._udp", "_nvstream._tcp", "_xbox._tcp"};
    return types;
}

QString NetworkScannerService::noticeText(SweepPlan::Limit limit, const QString &localIP)
{
    switch (limit) {
    case SweepPlan::Limit::none: return {};
    case SweepPlan::Limit::notPrivate:
        return QStringLiteral("Subnet not scanned: this computer's address %1 is not a private network address.").arg(localIP);
    case SweepPlan::Limit::tunnel: return QStringLiteral("Subnet not scanned: the connection runs through a VPN or tunnel.");
    case SweepPlan::Limit::unknownPrefix: return QStringLiteral("Subnet not scanned: the network prefix of the connection is unknown.");
    case SweepPlan::Limit::noNeighbours: return QStringLiteral("Subnet not scanned: no other address is on this computer's link.");
    }
    return {};
}

bool NetworkScannerService::comesBefore(const NetworkDevice &a, const NetworkDevice &b)
{
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb)
        return ra < rb;
    const std::optional<quint32> ia = SweepPlan::parseIpv4(a.ipAddress);
    const std::optional<quint32> ib = SweepPlan::parseIpv4(b.ipAddress);
    if (ia.has_value() != ib.has_value())
        return ia.has_value(); // IPv4 addresses before anything else
    if (ia && *ia != *ib)
        return *ia < *ib;
    return a.ipAddress < b.ipAddress;
}

std::vector<NetworkScannerService::NetworkDevice> NetworkScannerService::deduplicatedAndSorted(
    const std::vector<NetworkDevice> &devices)
{
    std::vector<NetworkDevice> out;
    QSet<QString> seen;
    for (const NetworkDevice &device : devices) {
        if (seen.contains(device.ipAddress))
            continue;
        seen.insert(device.ipAddress);
        out.push_back(device);
    }
    std::stable_sort(out.begin(), out.end(), &NetworkScannerService::comesBefore);
    return out;
}

std::optional<QString> NetworkScannerService::resolveHostname(const QString &address)
{
    const QByteArray latin = address.toLatin1();
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    if (latin.size() > INET_ADDRSTRLEN || ::inet_pton(AF_INET, latin.constData(), &socketAddress.sin_addr) != 1)
        return std::nullopt;
    char host[1025] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&socketAddress), sizeof socketAddress, host, sizeof host,
            nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    const QString name = QString::fromUtf8(host);
    if (name.isEmpty() || name == address)
        return std::nullopt;
    return name;
}

// --- Life ------------------------------------------------------------------------------------------

NetworkScannerService::NetworkScannerService(QObject *parent) : NetworkScannerService(Dependencies{}, parent) {}

NetworkScannerService::NetworkScannerService(Dependencies dependencies, QObject *parent)
    : QObject(parent), deps_(std::move(dependencies)),
      clock_(deps_.clock ? *deps_.clock : static_cast<TimeProviding &>(SystemTimeProvider::shared()))
{
    if (!deps_.networkSource)
        deps_.networkSource = &SweepPlan::currentSource;
    if (!deps_.makeSweep)
        deps_.makeSweep = [] { return std::make_unique<SubnetSweep>(); };
    if (!deps_.makeBrowser)
        deps_.makeBrowser = [] { return AvahiBrowser::onSystemBus(); };
    if (!deps_.hardwareAddress)
        deps_.hardwareAddress = [](const QString &address) { return ArpTable::hardwareAddress(address); };
    if (!deps_.reverseLookup)
        deps_.reverseLookup = &NetworkScannerService::resolveHostname;
    if (!deps_.computerName)
        deps_.computerName = [] { return QSysInfo::machineHostName(); };
    if (!deps_.computerVendor)
        deps_.computerVendor = &firmwareVendor;
}

NetworkScannerService::~NetworkScannerService()
{
    ++generation_;
    delete run_.data(); // the running scan's sweep, browser and timers, before anything they call goes
}

// --- Published state -------------------------------------------------------------------------------

void NetworkScannerService::setDiscoveredDevices(std::vector<NetworkDevice> devices)
{
    discoveredDevices_ = std::move(devices);
    emit discoveredDevicesChanged();
}

void NetworkScannerService::setIsScanning(bool value)
{
    if (isScanning_ == value)
        return;
    isScanning_ = value;
    emit isScanningChanged();
}

void NetworkScannerService::setScanProgress(double value)
{
    if (scanProgress_ == value)
        return;
    scanProgress_ = value;
    emit scanProgressChanged();
}

void NetworkScannerService::setScanStatus(const QString &value)
{
    if (scanStatus_ == value)
        return;
    scanStatus_ = value;
    emit scanStatusChanged();
}

void NetworkScannerService::setLastScanTime(std::optional<Date> value)
{
    lastScanTime_ = value;
    emit lastScanTimeChanged();
}

void NetworkScannerService::setErrorMessage(std::optional<QString> value)
{
    if (errorMessage_ == value)
        return;
    errorMessage_ = std::move(value);
    emit errorMessageChanged();
}

void NetworkScannerService::setScanNotice(std::optional<QString> value)
{
    if (scanNotice_ == value)
        return;
    scanNotice_ = std::move(value);
    emit scanNoticeChanged();
}

void NetworkScannerService::appendDevice(const NetworkDevice &device, bool checkAddress)
{
    if (checkAddress) {
        for (const NetworkDevice &existing : discoveredDevices_) {
            if (existing.ipAddress == device.ipAddress)
                return;
        }
    }
    discoveredDevices_.push_back(device);
    emit discoveredDevicesChanged();
}

// --- Scan ------------------------------------------------------------------------------------------

void NetworkScannerService::startScan()
{
    if (isScanning_)
        return;
    const quint64 generation = ++generation_;
    shouldCancelScan_ = false;
    // Whatever an older scan still has under way goes with its run; its late reports carry an old
    // generation and are dropped.
    if (run_)
        run_->deleteLater();
    run_ = new QObject(this);
    sweep_ = nullptr;
    browser_ = nullptr;
    plan_.reset();
    total_ = 0;
    handled_ = 0;
    pendingLookups_ = 0;
    sweepDone_ = false;
    browsingSettled_ = false;
    finished_ = false;
    failed_ = false;

    setIsScanning(true);
    setScanProgress(0.0);
    setErrorMessage(std::nullopt);
    setScanNotice(std::nullopt);
    QTimer::singleShot(0, run_, [this, generation] { beginScan(generation); });
}

void NetworkScannerService::cancelScan()
{
    shouldCancelScan_ = true;
    stopBonjourDiscovery();
    browsingSettled_ = true;
    if (sweep_)
        sweep_->cancel();
    const quint64 generation = generation_;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != generation_)
            return; // a newer scan has started meanwhile
        setIsScanning(false);
        setScanStatus(QStringLiteral("Scan cancelled"));
        maybeFinish();
    });
}

void NetworkScannerService::beginScan(quint64 generation)
{
    if (generation != generation_)
        return;
    setDiscoveredDevices({});
    discoveredIPs_.clear();
    setScanStatus(QStringLiteral("Initializing scan..."));
    if (shouldCancelScan_) {
        browsingSettled_ = true;
        sweepDone_ = true;
        maybeFinish();
        return;
    }
    startBonjourDiscovery();
    performScan();
}

void NetworkScannerService::startBonjourDiscovery()
{
    setScanStatus(QStringLiteral("Discovering services via Bonjour..."));
    std::unique_ptr<AvahiBrowser> browser = deps_.makeBrowser();
    if (!browser) {
        browsingSettled_ = true;
        return;
    }
    const quint64 generation = generation_;
    browser->setParent(run_);
    browser_ = browser.release();
    connect(browser_, &AvahiBrowser::serviceFound, run_,
        [this, generation](const AvahiBrowser::Service &service) { onServiceFound(generation, service); });
    connect(browser_, &AvahiBrowser::allForNow, run_, [this, generation] {
        if (generation == generation_)
            settleBrowsing();
    });
    QTimer::singleShot(std::max(0, deps_.browseWaitMs), run_, [this, generation] {
        if (generation == generation_)
            settleBrowsing();
    });
    QStringList types;
    for (const char *type : bonjourServiceTypes())
        types << QString::fromLatin1(type);
    browser_->browse(types);
}

void NetworkScannerService::stopBonjourDiscovery()
{
    if (browser_)
        browser_->stop();
}

void NetworkScannerService::settleBrowsing()
{
    if (browsingSettled_)
        return;
    browsingSettled_ = true;
    maybeFinish();
}

NetworkScannerService::NetworkDevice NetworkScannerService::currentDeviceRecord(const QString &address) const
{
    NetworkDevice device;
    device.id = newUuid();
    device.ipAddress = address;
    const QString name = deps_.computerName();
    device.hostname = name.isEmpty() ? QStringLiteral("This Computer") : name;
    device.vendor = deps_.computerVendor();
    device.isOnline = true;
    device.lastSeen = clock_.now();
    device.responseTimeMs = 0.0;
    device.deviceType = DeviceType::computer;
    device.isCurrentDevice = true;
    device.discoveryMethod = QStringLiteral("self");
    return device;
}

void NetworkScannerService::performScan()
{
    setScanStatus(QStringLiteral("Getting network information..."));
    QString error;
    plan_ = SweepPlan::make(deps_.networkSource(), &error);
    if (!plan_) {
        fail(error);
        return;
    }

    appendDevice(currentDeviceRecord(plan_->localIP), false);
    discoveredIPs_.insert(plan_->localIP);

    setScanStatus(QStringLiteral("Adding gateway..."));
    if (plan_->gatewayIP) {
        NetworkDevice gateway;
        gateway.id = newUuid();
        gateway.ipAddress = *plan_->gatewayIP;
        gateway.hostname = QStringLiteral("Gateway/Router");
        gateway.macAddress = deps_.hardwareAddress(*plan_->gatewayIP);
        gateway.isOnline = true;
        gateway.lastSeen = clock_.now();
        gateway.deviceType = DeviceType::router;
        gateway.discoveryMethod = QStringLiteral("gateway");
        appendDevice(gateway, false);
        discoveredIPs_.insert(gateway.ipAddress);
    }

    if (plan_->addresses.empty()) {
        log(QStringLiteral("%1 (%2)").arg(noticeText(plan_->limit, plan_->localIP), plan_->rangeText));
        sweepDone_ = true;
        maybeFinish();
        return;
    }

    setScanStatus(QStringLiteral("Scanning subnet %1...").arg(plan_->rangeText));
    total_ = static_cast<int>(plan_->addresses.size());
    handled_ = 0;
    if (shouldCancelScan_) {
        sweepDone_ = true;
        maybeFinish();
        return;
    }

    std::unique_ptr<SubnetSweeping> sweep = deps_.makeSweep();
    if (!sweep) {
        sweepDone_ = true;
        maybeFinish();
        return;
    }
    const quint64 generation = generation_;
    sweep->setParent(run_);
    sweep_ = sweep.release();
    SubnetSweeping::Callbacks callbacks;
    callbacks.isKnown = [this](const QString &address) { return discoveredIPs_.contains(address); };
    callbacks.hostHandled = [this, generation](const QString &address, bool probed,
                                const std::optional<SubnetSweeping::Findings> &findings) {
        onHostHandled(generation, address, probed, findings);
    };
    callbacks.finished = [this, generation] {
        if (generation != generation_)
            return;
        sweepDone_ = true;
        maybeFinish();
    };
    sweep_->start(*plan_, std::move(callbacks));
}

void NetworkScannerService::fail(const QString &message)
{
    failed_ = true;
    finished_ = true;
    // Nothing of a failed scan runs on: browsing stops with it.
    stopBonjourDiscovery();
    if (sweep_)
        sweep_->cancel();
    setIsScanning(false);
    setErrorMessage(message);
    setScanStatus(QStringLiteral("Scan failed"));
}

void NetworkScannerService::onHostHandled(quint64 generation, const QString &address, bool probed,
    const std::optional<SubnetSweeping::Findings> &findings)
{
    if (generation != generation_ || failed_)
        return;
    if (!findings) {
        countHandled(probed);
        return;
    }
    ++pendingLookups_;
    const auto lookup = deps_.reverseLookup;
    BackgroundTask::run(
        run_, [lookup, address] { return lookup(address); },
        [this, generation, probed, found = *findings](std::optional<QString> hostname) {
            if (generation != generation_)
                return;
            --pendingLookups_;
            NetworkDevice device;
            device.id = newUuid();
            device.ipAddress = found.address;
            device.hostname = hostname;
            device.macAddress = found.macAddress;
            device.vendor = found.macAddress ? DeviceClassifier::lookupVendor(*found.macAddress) : std::nullopt;
            device.isOnline = true;
            device.lastSeen = clock_.now();
            device.responseTimeMs = found.responseTimeMs;
            device.deviceType = DeviceClassifier::inferDeviceType(found.openPorts, hostname, found.macAddress);
            device.openPorts = found.openPorts;
            device.isCurrentDevice = false;
            device.discoveryMethod = QStringLiteral("TCP/ARP scan");
            discoveredIPs_.insert(device.ipAddress);
            if (!failed_)
                appendDevice(device, true);
            countHandled(probed);
            maybeFinish();
        },
        deps_.lookupPool ? deps_.lookupPool : BackgroundTask::lookupPool());
}

void NetworkScannerService::countHandled(bool probed)
{
    if (total_ <= 0 || handled_ >= total_)
        return;
    ++handled_;
    setScanProgress(static_cast<double>(handled_) / static_cast<double>(total_));
    // A cancelled scan keeps saying so.
    if (probed && handled_ % 25 == 0 && !shouldCancelScan_ && !finished_)
        setScanStatus(QStringLiteral("Scanned %1/%2 hosts...").arg(handled_).arg(total_));
}

void NetworkScannerService::onServiceFound(quint64 generation, const AvahiBrowser::Service &service)
{
    if (generation != generation_ || failed_ || !browser_ || !browser_->isBrowsing())
        return;
    const Clock::time_point started = Clock::now();
    const int limitMs = deps_.resolveTimeoutMs;
    browser_->resolve(service, limitMs,
        [this, generation, service, started, limitMs](const std::optional<AvahiBrowser::ResolvedService> &resolved) {
            if (generation != generation_ || failed_ || !resolved || !plan_)
                return;
            const QString address = resolved->address;
            // Only devices of this link; an answer about another network is not a local device.
            if (!plan_->isInLocalSubnet(address) || discoveredIPs_.contains(address))
                return;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            const std::chrono::milliseconds remaining = std::chrono::milliseconds(limitMs) - elapsed;
            if (remaining.count() <= 0)
                return;
            // Listed only when the advertised endpoint takes a connection.
            TcpConnector::connect(address, resolved->port, remaining, run_,
                [this, generation, service, address](const TcpConnector::Result &result) {
                    if (generation != generation_ || failed_ || result.outcome != TcpConnector::Outcome::connected)
                        return;
                    if (discoveredIPs_.contains(address))
                        return;
                    discoveredIPs_.insert(address);
                    NetworkDevice device;
                    device.id = newUuid();
                    device.ipAddress = address;
                    device.hostname = service.name;
                    device.isOnline = true;
                    device.lastSeen = clock_.now();
                    device.deviceType = DeviceClassifier::inferDeviceTypeFromService(service.type);
                    device.isCurrentDevice = false;
                    device.discoveryMethod = QStringLiteral("Bonjour (%1)").arg(service.type);
                    appendDevice(device, true);
                });
        });
}

void NetworkScannerService::maybeFinish()
{
    if (finished_ || !sweepDone_ || pendingLookups_ > 0 || !browsingSettled_)
        return;
    finished_ = true;
    stopBonjourDiscovery();

    std::vector<NetworkDevice> devices = discoveredDevices_;
    // The sweep sent the gateway a datagram, so the kernel has resolved it by now if it is there.
    if (plan_ && plan_->gatewayIP) {
        for (NetworkDevice &device : devices) {
            if (device.ipAddress == *plan_->gatewayIP && device.discoveryMethod == QLatin1String("gateway")
                && !device.macAddress) {
                device.macAddress = deps_.hardwareAddress(device.ipAddress);
                break;
            }
        }
    }
    devices = deduplicatedAndSorted(devices);

    if (shouldCancelScan_) {
        setIsScanning(false);
        setScanStatus(QStringLiteral("Scan cancelled"));
        setDiscoveredDevices(std::move(devices));
        return;
    }
    // A scan that could not sweep says why rather than pretending it looked.
    const bool swept = !plan_ || plan_->limit == SweepPlan::Limit::none;
    setIsScanning(false);
    setLastScanTime(clock_.now());
    setScanProgress(1.0);
    if (!swept)
        setScanNotice(noticeText(plan_->limit, plan_->localIP));
    setScanStatus(swept ? QStringLiteral("Scan complete") : QStringLiteral("Subnet not scanned"));
    setDiscoveredDevices(std::move(devices));
}

} // namespace tesmar
