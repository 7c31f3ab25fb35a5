#include "Platform/DesktopNotifications.h"

#include <algorithm>
#include <utility>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTextStream>
#include <QVariantMap>

#include "Platform/BusNameOwner.h"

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

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus), server_(new BusNameOwner(bus, service, this))
{
    connect(server_, &BusNameOwner::ownerChanged, this, &DesktopNotifications::serverChanged);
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

void DesktopNotifications::post(const UserNotification &notification) { deliver(notification, {}); }

void DesktopNotifications::setActivationHandler(ActivationHandler handler) { activationHandler_ = std::move(handler); }

void DesktopNotifications::deliver(
    const QString &title, const QString &body, bool playSound, std::function<void(const Delivery &)> done)
{
    deliver(UserNotification{QString(), title, body, playSound, UserNotification::Urgency::normal, {}}, std::move(done));
}

void DesktopNotifications::deliver(const UserNotification &notification, std::function<void(const Delivery &)> done)
{
    Pending pending{notification, std::move(done)};
    if (capabilities_) {
        send(pending);
        return;
    }
    // The capabilities decide how the body is written; ask once and hold the few notifications
    // that come meanwhile.
    if (queue_.size() < maximumQueued) {
        queue_.push_back(std::move(pending));
    } else if (pending.done) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(pending.done)] {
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

void DesktopNotifications::send(const Pending &pending)
{
    listenToServer();
    const UserNotification &n = pending.notification;
    const bool markup = capabilities_ && capabilities_->contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    if (n.playSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(n.urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(desktopEntry));

    // Only a notification of ours that is still shown is replaced.
    uint replacesId = 0;
    if (!n.replaces.isEmpty()) {
        for (const Shown &s : shown_) {
            if (s.identifier == n.replaces)
                replacesId = s.id;
        }
    }
    QStringList actions;
    if (activationHandler_)
        actions << QStringLiteral("default") << QStringLiteral("Open Dashboard");

    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    message << QStringLiteral("Tesmar") << replacesId << QString::fromLatin1(applicationIcon) << n.title
            << (markup ? escapeMarkup(n.body) : n.body) << actions << hints << -1;
    whenFinished(this, bus_.asyncCall(message, callTimeoutMs),
        [this, done = pending.done, identifier = n.identifier](QDBusPendingCallWatcher *w) {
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
            // The id is the answering server's. One that has let the service go since shows
            // nothing of ours any more.
            if (server_->learnFrom(w->reply()))
                remember(reply.value(), identifier);
            if (done)
                done({Delivery::Outcome::shown, reply.value(), QString()});
        });
}

void DesktopNotifications::listenToServer()
{
    if (listening_ || !bus_.isConnected())
        return;
    listening_ = true;
    // Every client of the bus may send these; the slots keep the server's own.
    server_->connectSignal(path, interface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint,QString,QDBusMessage)));
    server_->connectSignal(path, interface, QStringLiteral("ActivationToken"), this,
        SLOT(onActivationToken(uint,QString,QDBusMessage)));
    server_->connectSignal(path, interface, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint,uint,QDBusMessage)));
}

void DesktopNotifications::serverChanged()
{
    // The ids were the previous server's: the next server gives them to whoever asks, and must not
    // have our notifications replace theirs. What it can show is asked afresh too.
    shown_.clear();
    capabilities_.reset();
}

void DesktopNotifications::remember(uint id, const QString &identifier)
{
    // The id now shows this notification, whatever it showed before.
    if (const auto earlier = shown(id); earlier != shown_.end())
        shown_.erase(earlier);
    shown_.push_back({id, identifier, QString()});
    if (shown_.size() > maximumRemembered)
        shown_.erase(shown_.begin());
}

std::vector<DesktopNotifications::Shown>::iterator DesktopNotifications::shown(uint id)
{
    return std::find_if(shown_.begin(), shown_.end(), [id](const Shown &s) { return s.id == id; });
}

void DesktopNotifications::onActivationToken(uint id, const QString &token, const QDBusMessage &message)
{
    if (!server_->sentByOwner(message))
        return;
    if (const auto s = shown(id); s != shown_.end())
        s->activationToken = token;
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    // The signal goes to every client of the server: only our own notifications count.
    if (!server_->sentByOwner(message))
        return;
    const auto s = shown(id);
    if (s == shown_.end() || actionKey != QLatin1String("default") || !activationHandler_)
        return;
    const QString identifier = s->identifier;
    const QString token = std::exchange(s->activationToken, QString());
    activationHandler_(identifier, token);
}

void DesktopNotifications::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    if (!server_->sentByOwner(message))
        return;
    if (const auto s = shown(id); s != shown_.end())
        shown_.erase(s);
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
