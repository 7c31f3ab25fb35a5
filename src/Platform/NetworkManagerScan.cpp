#include "Platform/NetworkManagerScan.h"

#include <algorithm>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTextStream>
#include <QTimer>
#include <QVariantMap>

#include "Platform/BackgroundTask.h"
#include "Platform/BusNameOwner.h"
#include "Platform/WiFiSsid.h"

namespace tesmar {

namespace {

const QString nmService = QString::fromLatin1(NetworkManagerScan::serviceName);
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString nmInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString wirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint deviceTypeWifi = 2; // NM_DEVICE_TYPE_WIFI

QDBusMessage propertiesCall(const QString &path, const QString &method, const QVariantList &arguments)
{
    QDBusMessage m = QDBusMessage::createMethodCall(nmService, path, propertiesInterface, method);
    m.setArguments(arguments);
    return m;
}

std::vector<QString> objectPaths(const QVariant &value)
{
    std::vector<QString> out;
    if (value.canConvert<QDBusArgument>()) {
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
        for (const QDBusObjectPath &p : paths)
            out.push_back(p.path());
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        for (const QDBusObjectPath &p : value.value<QList<QDBusObjectPath>>())
            out.push_back(p.path());
    }
    return out;
}

QVariantMap propertyMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// A property value as it came in a variant; nested D-Bus values are unwrapped.
QVariant unwrap(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

std::optional<qint64> integer(const QVariant &value)
{
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

QString replyError(const QDBusMessage &reply)
{
    return reply.errorName().isEmpty() ? reply.errorMessage() : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

struct NetworkManagerScan::Run {
    std::optional<QString> interfaceName;
    Completion completion;
    QString devicePath;
    std::optional<qint64> lastScanBefore;
    bool fresh = false;
    std::optional<QString> note;
    QTimer *deadline = nullptr;
    QTimer *poll = nullptr;
    bool waiting = false;
    bool signalConnected = false;
};

NetworkManagerScan::Config NetworkManagerScan::Config::standard()
{
    Config c;
    c.bus = QDBusConnection::systemBus();
    c.kernelScan = [](const std::optional<QString> &interfaceName, bool trigger) {
        return Nl80211::scan(interfaceName, trigger);
    };
    return c;
}

NetworkManagerScan::NetworkManagerScan(QObject *parent) : NetworkManagerScan(Config::standard(), parent) {}

NetworkManagerScan::NetworkManagerScan(Config config, QObject *parent)
    : QObject(parent), config_(std::move(config)), networkManager_(new BusNameOwner(config_.bus, nmService, this))
{
}

NetworkManagerScan::~NetworkManagerScan()
{
    if (run_)
        listenForScans(false);
}

void NetworkManagerScan::listenForScans(bool on)
{
    if (run_->signalConnected == on)
        return;
    // Wi-Fi devices' property changes, from any device and anyone on the bus (the device is not
    // known yet, and naming NetworkManager's service would have the bus asked for its owner and
    // waited for): onDevicePropertiesChanged keeps the chosen device's, sent by NetworkManager.
    const char *slot = SLOT(onDevicePropertiesChanged(QDBusMessage));
    const QString member = QStringLiteral("PropertiesChanged");
    if (on) {
        run_->signalConnected
            = networkManager_->connectSignal(QString(), propertiesInterface, member, {wirelessInterface}, this, slot);
    } else {
        networkManager_->disconnectSignal(QString(), propertiesInterface, member, {wirelessInterface}, this, slot);
        run_->signalConnected = false;
    }
}

bool NetworkManagerScan::scan(const std::optional<QString> &interfaceName, Completion completion)
{
    if (run_)
        return false;
    run_ = std::make_unique<Run>();
    run_->interfaceName = interfaceName;
    run_->completion = std::move(completion);
    ++generation_;
    if (config_.bus.isConnected()) {
        listenForScans(true);
        askNetworkManager();
    } else {
        scanWithKernel();
    }
    return true;
}

void NetworkManagerScan::call(const QDBusMessage &message, std::function<void(const QDBusMessage &reply)> handle)
{
    auto *watcher = new QDBusPendingCallWatcher(config_.bus.asyncCall(message, config_.callTimeoutMs), this);
    const quint64 generation = generation_;
    const bool toNetworkManager = message.service() == nmService;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, generation, toNetworkManager, handle = std::move(handle)]() {
            watcher->deleteLater();
            if (!run_ || generation != generation_)
                return;
            const QDBusMessage reply = watcher->reply();
            if (toNetworkManager)
                networkManager_->learnFrom(reply);
            handle(reply);
        });
}

void NetworkManagerScan::askNetworkManager()
{
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << nmService;
    call(hasOwner, [this](const QDBusMessage &reply) {
        const bool running = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toBool();
        if (!running) {
            scanWithKernel();
            return;
        }
        call(QDBusMessage::createMethodCall(nmService, nmPath, nmInterface, QStringLiteral("GetDevices")),
            [this](const QDBusMessage &devices) {
                if (devices.type() != QDBusMessage::ReplyMessage || devices.arguments().isEmpty()) {
                    QTextStream(stdout) << "[NetworkManager] Device list failed: " << replyError(devices) << Qt::endl;
                    scanWithKernel();
                    return;
                }
                inspectDevices(objectPaths(devices.arguments().constFirst()));
            });
    });
}

void NetworkManagerScan::inspectDevices(const std::vector<QString> &paths)
{
    if (paths.empty()) {
        scanWithKernel();
        return;
    }
    // Ask every device at once; take the Wi-Fi device of the wanted interface (else the first
    // Wi-Fi device in NetworkManager's order) when all have answered.
    struct Survey {
        std::vector<std::optional<QString>> interfaceOfWifi; // by position; absent: not Wi-Fi
        std::size_t answered = 0;
    };
    auto survey = std::make_shared<Survey>();
    survey->interfaceOfWifi.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        call(propertiesCall(paths[i], QStringLiteral("GetAll"), {deviceInterface}),
            [this, survey, paths, i](const QDBusMessage &reply) {
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    const QVariantMap p = propertyMap(reply.arguments().constFirst());
                    if (unwrap(p.value(QStringLiteral("DeviceType"))).toUInt() == deviceTypeWifi)
                        survey->interfaceOfWifi[i] = unwrap(p.value(QStringLiteral("Interface"))).toString();
                }
                if (++survey->answered < paths.size())
                    return;
                std::optional<std::size_t> chosen;
                for (std::size_t k = 0; k < paths.size() && !chosen; ++k) {
                    const auto &name = survey->interfaceOfWifi[k];
                    if (name && (!run_->interfaceName || *run_->interfaceName == *name))
                        chosen = k;
                }
                if (!chosen) {
                    scanWithKernel();
                    return;
                }
                run_->devicePath = paths[*chosen];
                run_->interfaceName = survey->interfaceOfWifi[*chosen];
                requestScan();
            });
    }
}

void NetworkManagerScan::readLastScan(const std::function<void(std::optional<qint64>)> &then)
{
    call(propertiesCall(run_->devicePath, QStringLiteral("Get"), {wirelessInterface, QStringLiteral("LastScan")}),
        [then](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                then(std::nullopt);
                return;
            }
            then(integer(unwrap(reply.arguments().constFirst())));
        });
}

void NetworkManagerScan::requestScan()
{
    // LastScan (milliseconds of CLOCK_BOOTTIME, -1 before the first scan) moves when a scan ends.
    readLastScan([this](std::optional<qint64> before) {
        run_->lastScanBefore = before;

        QDBusMessage request = QDBusMessage::createMethodCall(nmService, run_->devicePath, wirelessInterface,
            QStringLiteral("RequestScan"));
        request << QVariant::fromValue(QVariantMap());
        call(request, [this](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage) {
                // Refused (scanning just happened, the device is not ready, policy): what
                // NetworkManager knows already is the answer.
                scanEnded(false, QStringLiteral("NetworkManager did not scan: %1").arg(replyError(reply)));
                return;
            }
            run_->waiting = true;
            run_->deadline = new QTimer(this);
            run_->deadline->setSingleShot(true);
            connect(run_->deadline, &QTimer::timeout, this, [this] {
                scanEnded(false,
                    run_->lastScanBefore ? QStringLiteral("NetworkManager's scan did not end in time")
                                         : QStringLiteral("NetworkManager does not say when its scans end"));
            });
            run_->deadline->start(config_.scanTimeoutMs);
            run_->poll = new QTimer(this);
            connect(run_->poll, &QTimer::timeout, this,
                [this] { readLastScan([this](std::optional<qint64> v) { onLastScan(v); }); });
            run_->poll->start(config_.pollIntervalMs);
            if (!run_->lastScanBefore) {
                // An older NetworkManager without LastScan: its scans take a few seconds.
                run_->deadline->start(std::min(config_.scanTimeoutMs, 5000));
            }
        });
    });
}

void NetworkManagerScan::onDevicePropertiesChanged(const QDBusMessage &message)
{
    if (!run_ || !run_->waiting || message.arguments().size() < 2)
        return;
    if (!networkManager_->sentByOwner(message) || message.path() != run_->devicePath)
        return;
    if (message.arguments().at(0).toString() != wirelessInterface)
        return;
    const QVariantMap changed = propertyMap(message.arguments().at(1));
    if (changed.contains(QStringLiteral("LastScan")))
        onLastScan(integer(unwrap(changed.value(QStringLiteral("LastScan")))));
}

void NetworkManagerScan::onLastScan(std::optional<qint64> value)
{
    if (!run_ || !run_->waiting || !value || !run_->lastScanBefore)
        return;
    if (*value != *run_->lastScanBefore && *value >= 0)
        scanEnded(true, std::nullopt);
}

void NetworkManagerScan::scanEnded(bool fresh, std::optional<QString> note)
{
    if (!run_)
        return;
    run_->waiting = false;
    run_->fresh = fresh;
    run_->note = std::move(note);
    delete run_->deadline;
    run_->deadline = nullptr;
    delete run_->poll;
    run_->poll = nullptr;
    listenForScans(false);

    // The kernel's list of that interface has the signal in dBm and every security element.
    if (!config_.kernelScan) {
        readNetworkManagerAccessPoints();
        return;
    }
    const quint64 generation = generation_;
    BackgroundTask::run(
        this, [scanFn = config_.kernelScan, name = run_->interfaceName] { return scanFn(name, false); },
        [this, generation](Nl80211::ScanQuery query) {
            if (!run_ || generation != generation_)
                return;
            if (query.interfaceName && !query.error) {
                Result result;
                result.method = Method::networkManager;
                result.fresh = run_->fresh;
                result.interfaceName = query.interfaceName;
                result.entries = std::move(query.entries);
                result.error = run_->note;
                finish(std::move(result));
                return;
            }
            readNetworkManagerAccessPoints();
        },
        config_.pool);
}

void NetworkManagerScan::readNetworkManagerAccessPoints()
{
    call(propertiesCall(run_->devicePath, QStringLiteral("Get"), {wirelessInterface, QStringLiteral("ActiveAccessPoint")}),
        [this](const QDBusMessage &activeReply) {
            std::optional<QString> active;
            if (activeReply.type() == QDBusMessage::ReplyMessage && !activeReply.arguments().isEmpty()) {
                const QVariant v = unwrap(activeReply.arguments().constFirst());
                const QString path = v.value<QDBusObjectPath>().path();
                if (!path.isEmpty() && path != QStringLiteral("/"))
                    active = path;
            }
            call(QDBusMessage::createMethodCall(nmService, run_->devicePath, wirelessInterface,
                     QStringLiteral("GetAllAccessPoints")),
                [this, active](const QDBusMessage &reply) {
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                        Result result;
                        result.method = Method::networkManager;
                        result.interfaceName = run_->interfaceName;
                        result.error = QStringLiteral("NetworkManager's access points could not be read: %1")
                                           .arg(replyError(reply));
                        finish(std::move(result));
                        return;
                    }
                    readAccessPoints(objectPaths(reply.arguments().constFirst()), active);
                });
        });
}

void NetworkManagerScan::readAccessPoints(const std::vector<QString> &paths, const std::optional<QString> &active)
{
    auto finishWith = [this](std::vector<WiFiScanEntry> entries) {
        Result result;
        result.method = Method::networkManager;
        result.fresh = run_->fresh;
        result.interfaceName = run_->interfaceName;
        result.entries = std::move(entries);
        result.error = run_->note;
        finish(std::move(result));
    };
    if (paths.empty()) {
        finishWith({});
        return;
    }
    struct Collect {
        std::vector<std::optional<WiFiScanEntry>> entries;
        std::size_t answered = 0;
    };
    auto collect = std::make_shared<Collect>();
    collect->entries.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        call(propertiesCall(paths[i], QStringLiteral("GetAll"), {accessPointInterface}),
            [collect, paths, i, active, finishWith](const QDBusMessage &reply) {
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    const QVariantMap p = propertyMap(reply.arguments().constFirst());
                    WiFiScanEntry e;
                    const QByteArray ssid = unwrap(p.value(QStringLiteral("Ssid"))).toByteArray();
                    if (!WiFiSsid::isHidden(ssid) && ssid.size() <= 32)
                        e.ssid = ssid;
                    const QByteArray mac = QByteArray::fromHex(
                        unwrap(p.value(QStringLiteral("HwAddress"))).toString().remove(QLatin1Char(':')).toLatin1());
                    e.bssid = Nl80211::macText(mac);
                    if (const auto strength = integer(unwrap(p.value(QStringLiteral("Strength"))));
                        strength && *strength >= 0 && *strength <= 100)
                        e.signalPercent = static_cast<int>(*strength);
                    if (const auto f = integer(unwrap(p.value(QStringLiteral("Frequency")))); f && *f > 0 && *f < 1'000'000)
                        e.frequencyMHz = static_cast<int>(*f);
                    e.security = WiFiSecurity::fromNetworkManagerFlags(unwrap(p.value(QStringLiteral("Flags"))).toUInt(),
                        unwrap(p.value(QStringLiteral("WpaFlags"))).toUInt(),
                        unwrap(p.value(QStringLiteral("RsnFlags"))).toUInt());
                    e.associated = active && *active == paths[i];
                    collect->entries[i] = std::move(e);
                }
                if (++collect->answered < paths.size())
                    return;
                std::vector<WiFiScanEntry> entries;
                for (auto &e : collect->entries) {
                    if (e)
                        entries.push_back(std::move(*e));
                }
                finishWith(std::move(entries));
            });
    }
}

void NetworkManagerScan::scanWithKernel()
{
    if (!config_.kernelScan) {
        Result result;
        result.error = QStringLiteral("no way to scan");
        finish(std::move(result));
        return;
    }
    const quint64 generation = generation_;
    BackgroundTask::run(
        this, [scanFn = config_.kernelScan, name = run_->interfaceName] { return scanFn(name, true); },
        [this, generation](Nl80211::ScanQuery query) {
            if (!run_ || generation != generation_)
                return;
            Result result;
            result.method = query.fresh ? Method::nl80211 : Method::cached;
            result.fresh = query.fresh;
            result.interfaceName = query.interfaceName;
            result.entries = std::move(query.entries);
            result.error = query.error;
            finish(std::move(result));
        },
        config_.pool);
}

void NetworkManagerScan::finish(Result result)
{
    listenForScans(false);
    std::unique_ptr<Run> run = std::move(run_);
    ++generation_;
    delete run->deadline;
    delete run->poll;
    if (run->completion)
        run->completion(std::move(result));
}

QString text(NetworkManagerScan::Method method)
{
    switch (method) {
    case NetworkManagerScan::Method::networkManager:
        return QStringLiteral("NetworkManager");
    case NetworkManagerScan::Method::nl80211:
        return QStringLiteral("nl80211");
    case NetworkManagerScan::Method::cached:
        break;
    }
    return QStringLiteral("cached");
}

} // namespace tesmar
