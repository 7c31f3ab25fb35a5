#include "Platform/DesktopNotifications.h"

#include <utility>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTextStream>
#include <QVariantMap>

namespace tesmar {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString &method) { return QDBusMessage::createMethodCall(service, path, interface, method); }

// Calls `handler` once the call has finished, from the event loop. A call that failed before it
// was sent (no bus) is finished already, and its watcher would never signal.
void whenFinished(QObject *owner, const QDBusPendingCall &call, std::function<void(QDBusPendingCallWatcher *)> handler)
{
    auto *watcher = new QDBusPendingCallWatcher(call, owner);
    if (watcher->isFinished()) {
        QMetaObject::invokeMethod(
            watcher,
            [watcher, handler = std::move(handler)] {
                watcher->deleteLater();
                handler(watcher);
            },
            Qt::QueuedConnection);
        return;
    }
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
        [handler = std::move(handler)](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            handler(w);
        });
}

} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus)
{
}

DesktopNotifications::~DesktopNotifications() = default;

QString DesktopNotifications::escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void DesktopNotifications::requestAuthorization(std::function<void(bool granted)> done)
{
    whenFinished(this, bus_.asyncCall(methodCall(QStringLiteral("GetServerInformation")), callTimeoutMs),
        [done = std::move(done)](QDBusPendingCallWatcher *w) { done(!w->isError()); });
}

void DesktopNotifications::post(const QString &, const QString &title, const QString &body, bool playSound)
{
    deliver(title, body, playSound, {});
}

void DesktopNotifications::deliver(
    const QString &title, const QString &body, bool playSound, std::function<void(const Delivery &)> done)
{
    Pending notification{title, body, playSound, std::move(done)};
    if (capabilities_) {
        send(notification);
        return;
    }
    // The capabilities decide how the body is written; ask once and hold the few notifications
    // that come meanwhile.
    if (queue_.size() < maximumQueued) {
        queue_.push_back(std::move(notification));
    } else if (notification.done) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(notification.done)] {
                done({Delivery::Outcome::failed, 0, QStringLiteral("Too many notifications are waiting")});
            },
            Qt::QueuedConnection);
    }
    queryCapabilities();
}

DesktopNotifications::Delivery DesktopNotifications::failure(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return {Delivery::Outcome::noServer, 0, error.message()};
    default:
        return {Delivery::Outcome::failed, 0, error.message()};
    }
}

void DesktopNotifications::queryCapabilities()
{
    if (querying_)
        return;
    querying_ = true;
    const QDBusPendingCall call = bus_.asyncCall(methodCall(QStringLiteral("GetCapabilities")), callTimeoutMs);
    whenFinished(this, call, [this](QDBusPendingCallWatcher *w) {
        querying_ = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            const auto dropped = std::exchange(queue_, {});
            serverMissing(reply.error().message());
            const Delivery outcome = failure(reply.error());
            for (const Pending &notification : dropped) {
                if (notification.done)
                    notification.done(outcome);
            }
            return;
        }
        capabilities_ = reply.value();
        missingLogged_ = false;
        const auto waiting = std::exchange(queue_, {});
        for (const Pending &notification : waiting)
            send(notification);
    });
}

void DesktopNotifications::send(const Pending &notification)
{
    const bool markup = capabilities_ && capabilities_->contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    if (notification.playSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    message << QStringLiteral("Tesmar") << 0u << QString() << notification.title
            << (markup ? escapeMarkup(notification.body) : notification.body) << QStringList() << hints << -1;
    whenFinished(this, bus_.asyncCall(message, callTimeoutMs), [this, done = notification.done](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // The server went away, or changed: learn its capabilities afresh when the next
            // notification comes.
            capabilities_.reset();
            const Delivery outcome = failure(reply.error());
            if (outcome.outcome == Delivery::Outcome::noServer)
                serverMissing(reply.error().message());
            else
                QTextStream(stdout) << "[Notifications] The notification server refused a notification: "
                                    << reply.error().message() << Qt::endl;
            if (done)
                done(outcome);
            return;
        }
        if (done)
            done({Delivery::Outcome::shown, reply.value(), QString()});
    });
}

void DesktopNotifications::serverMissing(const QString &reason)
{
    if (missingLogged_)
        return;
    missingLogged_ = true;
    QTextStream(stdout) << "[Notifications] No notification server answered; notifications are dropped: " << reason
                        << Qt::endl;
}

} // namespace tesmar
