#include "Platform/TrayHostWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace tesmar {

TrayHostWatcher::TrayHostWatcher(QObject *parent) : TrayHostWatcher(QDBusConnection::sessionBus(), parent) {}

TrayHostWatcher::TrayHostWatcher(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus)
{
    if (!bus_.isConnected()) {
        // No session bus: no panel can reach us either.
        QTimer::singleShot(0, this, [this] { setState(State::absent); });
        return;
    }
    const QString name = QString::fromLatin1(service);
    watcher_ = new QDBusServiceWatcher(name, bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { query(); });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        ++question_;
        setState(State::absent);
    });
    // By path and interface, whoever sends them: naming the service would have the bus asked for its
    // owner at start-up, and wait for the answer. A signal only makes us ask the watcher again.
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus_.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface), QString::fromLatin1(signal), this,
            SLOT(hostsChanged()));
    query();
}

TrayHostWatcher::~TrayHostWatcher() = default;

void TrayHostWatcher::hostsChanged() { query(); }

void TrayHostWatcher::query()
{
    // The same question the desktop's tray support asks: does the watcher have a host?
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(interface) << QStringLiteral("IsStatusNotifierHostRegistered");
    const quint64 asked = ++question_;
    auto *call = new QDBusPendingCallWatcher(bus_.asyncCall(get, callTimeoutMs), this);
    const auto answer = [this, asked, call] {
        call->deleteLater();
        if (asked != question_)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        setState(!reply.isError() && reply.value().variant().toBool() ? State::present : State::absent);
    };
    if (call->isFinished()) // failed before it was sent: the watcher would never signal
        QTimer::singleShot(0, call, answer);
    else
        connect(call, &QDBusPendingCallWatcher::finished, this, answer);
}

void TrayHostWatcher::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state);
}

} // namespace tesmar
