#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "Platform/Nl80211.h"
#include "Platform/WiFiScanEntry.h"

class QDBusMessage;
class QDBusPendingCall;
class QThreadPool;

namespace tesmar {

class BusNameOwner;

// A fresh list of the Wi-Fi networks in range, obtained the way this system allows:
//  1. NetworkManager runs (it owns org.freedesktop.NetworkManager on the system bus): its Wi-Fi
//     device (the given interface, else the first) is asked to scan (RequestScan) and the results
//     are read once the device's LastScan moves on, or when the time-out passes. The results are
//     the kernel's scan list (signal in dBm, security elements) when nl80211 gives one for that
//     interface, else NetworkManager's access points (signal as its percentage only).
//  2. Otherwise the kernel is asked directly (NL80211_CMD_TRIGGER_SCAN), which it allows to
//     privileged processes only.
//  3. Otherwise the results the kernel already holds (the last scan anyone ran) come back.
//
// Lives on the thread that made it, which runs an event loop; D-Bus calls are asynchronous and
// the kernel's blocking calls run on a worker pool, so nothing here blocks that thread. One scan
// at a time; the completion runs once on this object's thread, never after it is destroyed.
class NetworkManagerScan : public QObject {
    Q_OBJECT
public:
    enum class Method { networkManager, nl80211, cached };

    struct Result {
        Method method = Method::cached;
        bool fresh = false;                   // a scan ended just before these results were read
        std::optional<QString> interfaceName; // the interface whose results these are
        std::vector<WiFiScanEntry> entries;
        std::optional<QString> error;         // why there are no results, or why they are not fresh
    };
    using Completion = std::function<void(Result)>;

    struct Config {
        QDBusConnection bus = QDBusConnection(QString()); // the system bus in the standard config
        // The kernel's scan results of an interface (nl80211), with a fresh scan first when
        // `trigger` is set. Blocking: runs on `pool`.
        std::function<Nl80211::ScanQuery(const std::optional<QString> &interfaceName, bool trigger)> kernelScan;
        QThreadPool *pool = nullptr;      // the global pool when null
        int scanTimeoutMs = 15000;        // how long a requested scan may take
        int callTimeoutMs = 5000;         // one D-Bus call
        int pollIntervalMs = 1000;        // LastScan is read again this often while waiting

        static Config standard();
    };

    static constexpr const char *serviceName = "org.freedesktop.NetworkManager";

    explicit NetworkManagerScan(QObject *parent = nullptr);
    explicit NetworkManagerScan(Config config, QObject *parent = nullptr);
    ~NetworkManagerScan() override;

    // Starts a scan; false (and no completion) when one is already running.
    bool scan(const std::optional<QString> &interfaceName, Completion completion);
    bool isScanning() const { return static_cast<bool>(run_); }

private slots:
    void onDevicePropertiesChanged(const QDBusMessage &message);

private:
    struct Run;

    void askNetworkManager();
    void inspectDevices(const std::vector<QString> &paths);
    void requestScan();
    void readLastScan(const std::function<void(std::optional<qint64>)> &then);
    void onLastScan(std::optional<qint64> value);
    void scanEnded(bool fresh, std::optional<QString> note);
    void readNetworkManagerAccessPoints();
    void readAccessPoints(const std::vector<QString> &paths, const std::optional<QString> &active);
    void scanWithKernel();
    void finish(Result result);

    // An asynchronous call whose reply goes to `handle` unless this scan has ended meanwhile.
    void call(const QDBusMessage &message, std::function<void(const QDBusMessage &reply)> handle);
    void listenForScans(bool on);

    Config config_;
    BusNameOwner *networkManager_ = nullptr; // who owns NetworkManager's name
    std::unique_ptr<Run> run_;
    quint64 generation_ = 0;
};

QString text(NetworkManagerScan::Method method); // "NetworkManager", "nl80211", "cached"

} // namespace tesmar
