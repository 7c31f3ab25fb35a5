#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include "Core/Protocols/TimeProviding.h"
#include "Platform/AvahiBrowser.h"
#include "Services/SubnetSweeping.h"
#include "Services/SweepPlan.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"

class QThreadPool;

namespace tesmar {

// Finds the devices of the local network on demand. One scan runs, at once: service browsing
// (DNS-SD through Avahi) of a fixed list of service types, a sweep of the computer's local /24
// (SubnetSweep: ARP table, TCP and UDP probes), and two fixed records for this computer and the
// gateway. Results are published as one list with a progress value and a status line.
//
// Main thread only: every published property changes on the thread that owns the service, and
// all probing runs from its event loop without blocking it; reverse lookups run on a thread pool.
// Nothing is kept between runs of the application and nothing starts until `startScan()`.
class NetworkScannerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<tesmar::NetworkScannerService::NetworkDevice> discoveredDevices READ discoveredDevices NOTIFY discoveredDevicesChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(double scanProgress READ scanProgress NOTIFY scanProgressChanged)
    Q_PROPERTY(QString scanStatus READ scanStatus NOTIFY scanStatusChanged)
    Q_PROPERTY(std::optional<tesmar::Date> lastScanTime READ lastScanTime NOTIFY lastScanTimeChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> scanNotice READ scanNotice NOTIFY scanNoticeChanged)

public:
    // One discovered device. Two records are equal when their addresses are equal, whatever the
    // other fields; `id` is the identity of a record as a list row.
    struct NetworkDevice {
        enum class DeviceType { router, computer, phone, tv, iot, printer, nas, camera, gameConsole, unknown };

        QUuid id;
        QString ipAddress;                  // dotted IPv4
        std::optional<QString> hostname;    // reverse lookup, service instance name or a fixed text; network data
        std::optional<QString> macAddress;  // as the ARP table shows it
        std::optional<QString> vendor;
        bool isOnline = true;
        Date lastSeen{};
        std::optional<double> responseTimeMs;
        DeviceType deviceType = DeviceType::unknown;
        std::vector<int> openPorts;         // in the order the answers came
        bool isCurrentDevice = false;
        QString discoveryMethod;            // "self", "gateway", "TCP/ARP scan" or "Bonjour (" + type + ")"

        bool operator==(const NetworkDevice &other) const { return ipAddress == other.ipAddress; }
    };
    using DeviceType = NetworkDevice::DeviceType;

    // What the service is built from; every empty member gets the real one.
    struct Dependencies {
        TimeProviding *clock = nullptr;
        // The connection to scan from.
        std::function<SweepPlan::Source()> networkSource;
        // The sweep of one scan.
        std::function<std::unique_ptr<SubnetSweeping>()> makeSweep;
        // Service browsing of one scan; returning null leaves browsing out.
        std::function<std::unique_ptr<AvahiBrowser>()> makeBrowser;
        // The hardware address of an IPv4 neighbour (the gateway's record).
        std::function<std::optional<QString>(const QString &address)> hardwareAddress;
        // Reverse lookup; may block, runs on `lookupPool`.
        std::function<std::optional<QString>(const QString &address)> reverseLookup;
        QThreadPool *lookupPool = nullptr; // BackgroundTask::lookupPool() when null
        std::function<QString()> computerName;
        std::function<std::optional<QString>()> computerVendor;
        // How long a scan waits, from the start of browsing, for the browsers to report all they
        // know before it completes (it completes earlier when they have).
        int browseWaitMs = 3000;
        // The time limit of resolving one browsed service and connecting to it.
        int resolveTimeoutMs = 3000;
    };

    explicit NetworkScannerService(QObject *parent = nullptr);
    explicit NetworkScannerService(Dependencies dependencies, QObject *parent = nullptr);
    ~NetworkScannerService() override;

    // Starts a scan and returns at once; does nothing while one runs.
    void startScan();
    // Stops the running scan (browsing at once, the sweep after the hosts in flight) and publishes
    // "Scan cancelled"; the list keeps what was found.
    void cancelScan();

    const std::vector<NetworkDevice> &discoveredDevices() const { return discoveredDevices_; }
    bool isScanning() const { return isScanning_; }
    double scanProgress() const { return scanProgress_; }
    const QString &scanStatus() const { return scanStatus_; }
    const std::optional<Date> &lastScanTime() const { return lastScanTime_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    // Why the last scan swept no address although it ran ("Subnet not scanned: the connection runs
    // through a VPN or tunnel."); absent when it swept, and cleared when a scan starts.
    const std::optional<QString> &scanNotice() const { return scanNotice_; }

    // The notice of a scan whose plan sweeps nothing for the given reason; empty for `none`.
    static QString noticeText(SweepPlan::Limit limit, const QString &localIP);

    // The order of the finished list: this computer, then routers, then by IPv4 address
    // numerically, then by address text. A strict total order on records with distinct addresses.
    static bool comesBefore(const NetworkDevice &a, const NetworkDevice &b);
    // The first record of each address, in that order.
    static std::vector<NetworkDevice> deduplicatedAndSorted(const std::vector<NetworkDevice> &devices);

    // The name the resolver gives an IPv4 address; absent when it has none. Blocks on the resolver.
    static std::optional<QString> resolveHostname(const QString &address);

    // The service types browsed, in order (20).
    static const std::array<const char *, 20> &bonjourServiceTypes();

signals:
    void discoveredDevicesChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void scanStatusChanged();
    void lastScanTimeChanged();
    void errorMessageChanged();
    void scanNoticeChanged();

private:
    void beginScan(quint64 generation);
    void startBonjourDiscovery();
    void stopBonjourDiscovery();
    void performScan();
    void fail(const QString &message);
    void onHostHandled(quint64 generation, const QString &address, bool probed,
        const std::optional<SubnetSweeping::Findings> &findings);
    void countHandled(bool probed);
    void onServiceFound(quint64 generation, const AvahiBrowser::Service &service);
    void settleBrowsing();
    void maybeFinish();
    void appendDevice(const NetworkDevice &device, bool checkAddress);
    NetworkDevice currentDeviceRecord(const QString &address) const;

    void setDiscoveredDevices(std::vector<NetworkDevice> devices);
    void setIsScanning(bool value);
    void setScanProgress(double value);
    void setScanStatus(const QString &value);
    void setLastScanTime(std::optional<Date> value);
    void setErrorMessage(std::optional<QString> value);
    void setScanNotice(std::optional<QString> value);

    Dependencies deps_;
    TimeProviding &clock_;

    std::vector<NetworkDevice> discoveredDevices_;
    bool isScanning_ = false;
    double scanProgress_ = 0.0;
    QString scanStatus_;
    std::optional<Date> lastScanTime_;
    std::optional<QString> errorMessage_;
    std::optional<QString> scanNotice_;

    // One scan. A new scan gets a new generation; anything still arriving for an older one is dropped.
    quint64 generation_ = 0;
    bool shouldCancelScan_ = false;
    QPointer<QObject> run_;           // parent of the scan's sweep, browser and timers
    QPointer<SubnetSweeping> sweep_;
    QPointer<AvahiBrowser> browser_;
    std::optional<SweepPlan> plan_;
    QSet<QString> discoveredIPs_;
    int total_ = 0;
    int handled_ = 0;
    int pendingLookups_ = 0;
    bool sweepDone_ = false;
    bool browsingSettled_ = false;
    bool finished_ = false;
    bool failed_ = false;
};

// "Router", "Computer", "Phone/Tablet", "Smart TV", "IoT Device", "Printer", "NAS/Storage",
// "Camera", "Game Console", "Unknown".
QString text(NetworkScannerService::DeviceType type);
// The symbol name shown for the type ("wifi.router", ...).
QString icon(NetworkScannerService::DeviceType type);

size_t qHash(const NetworkScannerService::NetworkDevice &device, size_t seed = 0);

template <> struct EnumCases<NetworkScannerService::DeviceType> {
    using T = NetworkScannerService::DeviceType;
    static constexpr std::array values{T::router, T::computer, T::phone, T::tv, T::iot, T::printer, T::nas,
        T::camera, T::gameConsole, T::unknown};
};

} // namespace tesmar
