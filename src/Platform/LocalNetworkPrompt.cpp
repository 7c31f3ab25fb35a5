#include "Platform/LocalNetworkPrompt.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QTextStream>
#include <QTimer>

#include "Platform/AvahiBrowser.h"

namespace tesmar {

namespace {

constexpr int nameCheckTimeoutMs = 2000;

void logLocalNetwork(const QString &line) { QTextStream(stdout) << "[LocalNetwork] " << line << Qt::endl; }

} // namespace

LocalNetworkPrompt::LocalNetworkPrompt(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus) {}

LocalNetworkPrompt::~LocalNetworkPrompt() = default;

void LocalNetworkPrompt::start(int browseMs)
{
    if (checking_ || browser_)
        return;
    if (!bus_.isConnected()) {
        logLocalNetwork(QStringLiteral("No system bus; nothing to browse"));
        QTimer::singleShot(0, this, [this] { emit finished(false); });
        return;
    }
    // Ask whether the daemon runs, without activating it.
    checking_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(AvahiBrowser::serviceName);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, nameCheckTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, browseMs] {
        watcher->deleteLater();
        checking_ = false;
        const QDBusMessage reply = watcher->reply();
        const bool running = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
        if (!running) {
            logLocalNetwork(QStringLiteral("No Avahi daemon runs; nothing to browse"));
            emit finished(false);
            return;
        }
        startBrowsing(browseMs);
    });
}

void LocalNetworkPrompt::startBrowsing(int browseMs)
{
    browser_ = std::make_unique<AvahiBrowser>(bus_);
    readyLogged_ = false;
    const auto ready = [this] {
        if (readyLogged_)
            return;
        readyLogged_ = true;
        logLocalNetwork(QStringLiteral("Bonjour browser ready - no permission is needed for the local network on Linux"));
    };
    connect(browser_.get(), &AvahiBrowser::serviceFound, this, ready);
    connect(browser_.get(), &AvahiBrowser::allForNow, this, ready);
    // Failures are logged by the browser itself ("Bonjour browser for _http._tcp failed: ...").
    connect(browser_.get(), &AvahiBrowser::browserFailed, this, [this] { readyLogged_ = true; });
    browser_->browse({QString::fromLatin1(serviceType)});
    QTimer::singleShot(browseMs, this, [this] { stopBrowsing(); });
}

void LocalNetworkPrompt::stopBrowsing()
{
    if (!browser_)
        return;
    browser_->stop();
    browser_.reset();
    emit finished(true);
}

} // namespace tesmar
