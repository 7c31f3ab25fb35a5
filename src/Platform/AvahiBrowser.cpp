#include "Platform/AvahiBrowser.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include "Platform/BusNameOwner.h"
#include "Platform/NameResolver.h"

namespace tesmar {

namespace {

const QString serverInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString browserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

constexpr int ifaceUnspecified = -1;
constexpr int protoUnspecified = -1;
constexpr int protoInet = 0;
constexpr int createTimeoutMs = 5000;
constexpr std::size_t earlyLimit = 4096;

std::atomic<bool> unavailableLogged{false};

QString avahiService() { return QString::fromLatin1(AvahiBrowser::serviceName); }

// Errors that mean nobody serves the name (or there is no bus at all).
bool meansNoDaemon(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NoServer")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        || errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

bool isIpv4(const QString &text)
{
    const NameResolver::Answer answer = NameResolver::numeric(text);
    return answer.ok() && answer.addresses.front().family() == AF_INET;
}

} // namespace

AvahiBrowser::AvahiBrowser(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus), daemon_(new BusNameOwner(bus, avahiService(), this))
{
    qRegisterMetaType<tesmar::AvahiBrowser::Service>();
}

std::unique_ptr<AvahiBrowser> AvahiBrowser::onSystemBus(QObject *parent)
{
    return std::make_unique<AvahiBrowser>(QDBusConnection::systemBus(), parent);
}

AvahiBrowser::~AvahiBrowser()
{
    stop();
    if (subscribed_) {
        daemon_->disconnectSignal(QString(), browserInterface, QStringLiteral("ItemNew"), this, SLOT(onItemNew(QDBusMessage)));
        daemon_->disconnectSignal(QString(), browserInterface, QStringLiteral("AllForNow"), this, SLOT(onAllForNow(QDBusMessage)));
        daemon_->disconnectSignal(QString(), browserInterface, QStringLiteral("Failure"), this, SLOT(onFailure(QDBusMessage)));
    }
}

void AvahiBrowser::reportUnavailable(const QString &reason)
{
    if (!unavailableLogged.exchange(true))
        QTextStream(stdout) << "[AvahiBrowser] No Avahi daemon answers; no services are browsed: " << reason << Qt::endl;
}

void AvahiBrowser::subscribe()
{
    if (subscribed_)
        return;
    subscribed_ = true;
    // Any object path: the browsers' paths are only known once the daemon has answered, and their
    // first signals may come before that answer. Anyone's: handle() keeps the daemon's.
    daemon_->connectSignal(QString(), browserInterface, QStringLiteral("ItemNew"), this, SLOT(onItemNew(QDBusMessage)));
    daemon_->connectSignal(QString(), browserInterface, QStringLiteral("AllForNow"), this, SLOT(onAllForNow(QDBusMessage)));
    daemon_->connectSignal(QString(), browserInterface, QStringLiteral("Failure"), this, SLOT(onFailure(QDBusMessage)));
}

void AvahiBrowser::browse(const QStringList &types, const QString &domain)
{
    browsing_ = true;
    allForNowSent_ = false;
    domain_ = domain;
    if (!bus_.isConnected()) {
        reportUnavailable(bus_.lastError().isValid() ? bus_.lastError().message() : QStringLiteral("no bus"));
        for (const QString &type : types)
            browsers_.push_back({type, QString(), true});
        QTimer::singleShot(0, this, [this] { checkAllForNow(); });
        return;
    }
    subscribe();
    for (const QString &type : types) {
        const std::size_t index = browsers_.size();
        browsers_.push_back({type, QString(), false});
        QDBusMessage call = QDBusMessage::createMethodCall(avahiService(), QStringLiteral("/"), serverInterface,
            QStringLiteral("ServiceBrowserNew"));
        call << ifaceUnspecified << protoUnspecified << type << domain << 0u;
        auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, createTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, index, watcher] {
            watcher->deleteLater();
            created(index, watcher->reply());
        });
    }
    if (types.isEmpty())
        QTimer::singleShot(0, this, [this] { checkAllForNow(); });
}

void AvahiBrowser::created(std::size_t index, const QDBusMessage &reply)
{
    if (index >= browsers_.size())
        return;
    Browser &browser = browsers_[index];
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (meansNoDaemon(reply.errorName())) {
            reportUnavailable(reply.errorMessage());
        } else if (browsing_) {
            const QString error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
            QTextStream(stdout) << "Bonjour browser for " << browser.type << " failed: " << error << Qt::endl;
            emit browserFailed(browser.type, error);
        }
        settle(browser);
        return;
    }
    const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // A daemon that has gone since it answered took its browser along.
    if (!daemon_->learnFrom(reply) || path.isEmpty() || path == QLatin1String("/")) {
        settle(browser);
        return;
    }
    if (!browsing_) {
        free(path);
        settle(browser);
        return;
    }
    browser.path = path;

    // Signals that overtook the answer.
    std::vector<QDBusMessage> mine;
    std::erase_if(early_, [&](const QDBusMessage &m) {
        if (m.path() != path)
            return false;
        mine.push_back(m);
        return true;
    });
    const bool anyPending = std::any_of(browsers_.begin(), browsers_.end(),
        [](const Browser &b) { return b.path.isEmpty() && !b.settled; });
    if (!anyPending)
        early_.clear();
    QPointer<AvahiBrowser> self(this);
    for (const QDBusMessage &m : mine) {
        if (!self)
            return;
        handle(m);
    }
}

void AvahiBrowser::onItemNew(const QDBusMessage &message) { handle(message); }
void AvahiBrowser::onAllForNow(const QDBusMessage &message) { handle(message); }
void AvahiBrowser::onFailure(const QDBusMessage &message) { handle(message); }

void AvahiBrowser::handle(const QDBusMessage &message)
{
    const auto keepForLater = [&] {
        const bool anyPending = std::any_of(browsers_.begin(), browsers_.end(),
            [](const Browser &b) { return b.path.isEmpty() && !b.settled; });
        if (anyPending && early_.size() < earlyLimit)
            early_.push_back(message);
    };
    if (!daemon_->sentByOwner(message)) {
        // Before the daemon is known its first signals wait with the early ones, and are judged
        // again once its answer has named it.
        if (daemon_->owner().isEmpty())
            keepForLater();
        return;
    }
    Browser *browser = nullptr;
    for (Browser &b : browsers_) {
        if (!b.path.isEmpty() && b.path == message.path()) {
            browser = &b;
            break;
        }
    }
    if (!browser) {
        keepForLater();
        return;
    }
    if (!browsing_)
        return;

    const QList<QVariant> args = message.arguments();
    const QString member = message.member();
    if (member == QLatin1String("ItemNew")) {
        if (args.size() < 6)
            return;
        Service service;
        service.interfaceIndex = args.at(0).toInt();
        service.protocol = args.at(1).toInt();
        service.name = args.at(2).toString();
        service.type = args.at(3).toString();
        service.domain = args.at(4).toString();
        emit serviceFound(service);
    } else if (member == QLatin1String("AllForNow")) {
        settle(*browser);
    } else if (member == QLatin1String("Failure")) {
        const QString error = args.value(0).toString();
        const QString type = browser->type;
        settle(*browser);
        QTextStream(stdout) << "Bonjour browser for " << type << " failed: " << error << Qt::endl;
        emit browserFailed(type, error);
    }
}

void AvahiBrowser::settle(Browser &browser)
{
    if (browser.settled)
        return;
    browser.settled = true;
    checkAllForNow();
}

void AvahiBrowser::checkAllForNow()
{
    if (allForNowSent_ || !browsing_)
        return;
    for (const Browser &b : browsers_) {
        if (!b.settled)
            return;
    }
    allForNowSent_ = true;
    emit allForNow();
}

void AvahiBrowser::free(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(avahiService(), path, browserInterface, QStringLiteral("Free"));
    call.setAutoStartService(false);
    bus_.send(call);
}

void AvahiBrowser::stop()
{
    browsing_ = false;
    early_.clear();
    for (Browser &b : browsers_) {
        if (!b.path.isEmpty()) {
            free(b.path);
            b.path.clear();
        }
        b.settled = true;
    }
}

void AvahiBrowser::resolve(const Service &service, int timeoutMs, ResolveCompletion completion)
{
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, this, [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(avahiService(), QStringLiteral("/"), serverInterface,
        QStringLiteral("ResolveService"));
    call << service.interfaceIndex << service.protocol << service.name << service.type << service.domain << protoInet << 0u;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, std::max(1, timeoutMs)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, completion = std::move(completion)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        const QList<QVariant> args = reply.arguments();
        if (reply.type() != QDBusMessage::ReplyMessage || args.size() < 9) {
            completion(std::nullopt);
            return;
        }
        ResolvedService resolved;
        resolved.name = args.at(2).toString();
        resolved.type = args.at(3).toString();
        resolved.domain = args.at(4).toString();
        resolved.host = args.at(5).toString();
        resolved.address = args.at(7).toString();
        bool portOk = false;
        const uint port = args.at(8).toUInt(&portOk);
        if (resolved.address.startsWith(QLatin1String("::ffff:")))
            resolved.address = resolved.address.mid(7);
        if (!portOk || port > 65535 || !isIpv4(resolved.address)) {
            completion(std::nullopt);
            return;
        }
        resolved.port = static_cast<quint16>(port);
        completion(resolved);
    });
}

} // namespace tesmar
