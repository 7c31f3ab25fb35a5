#include "Platform/BusNameOwner.h"

#include <algorithm>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace tesmar {

namespace {

const QString daemonService = QStringLiteral("org.freedesktop.DBus");
const QString daemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString daemonInterface = QStringLiteral("org.freedesktop.DBus");
const QString nameOwnerChanged = QStringLiteral("NameOwnerChanged");
const QString nameHasNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
constexpr std::size_t formerOwnersKept = 16;

} // namespace

BusNameOwner::BusNameOwner(const QDBusConnection &bus, const QString &name, QObject *parent)
    : QObject(parent), bus_(bus), name_(name)
{
    if (!bus_.isConnected())
        return;
    // The bus's own signal, for this name only. QtDBus asks nobody about the bus's name, so this
    // does not wait either.
    subscribed_ = bus_.connect(daemonService, daemonPath, daemonInterface, nameOwnerChanged, QStringList{name_},
        QStringLiteral("sss"), this, SLOT(onNameOwnerChanged(QDBusMessage)));

    QDBusMessage ask = QDBusMessage::createMethodCall(daemonService, daemonPath, daemonInterface,
        QStringLiteral("GetNameOwner"));
    ask << name_;
    const quint64 asked = changes_;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, callTimeoutMs), this);
    const auto answer = [this, asked, watcher] {
        watcher->deleteLater();
        // A change heard of after asking is newer than the answer.
        if (asked != changes_)
            return;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setOwner(reply.arguments().constFirst().toString());
        else if (reply.errorName() == nameHasNoOwner)
            setOwner(QString());
    };
    if (watcher->isFinished()) // failed before it was sent: the watcher would never signal
        QMetaObject::invokeMethod(watcher, answer, Qt::QueuedConnection);
    else
        connect(watcher, &QDBusPendingCallWatcher::finished, this, answer);
}

BusNameOwner::~BusNameOwner()
{
    if (subscribed_)
        bus_.disconnect(daemonService, daemonPath, daemonInterface, nameOwnerChanged, QStringList{name_},
            QStringLiteral("sss"), this, SLOT(onNameOwnerChanged(QDBusMessage)));
}

bool BusNameOwner::sentByOwner(const QDBusMessage &message) const
{
    return !owner_.isEmpty() && message.service() == owner_;
}

bool BusNameOwner::learnFrom(const QDBusMessage &reply)
{
    const QString sender = reply.service();
    // Only a connection answers as its unique name; the bus answers for names nobody owns.
    if (!sender.startsWith(QLatin1Char(':')))
        return false;
    if (sender == owner_)
        return true;
    if (std::find(formerOwners_.begin(), formerOwners_.end(), sender) != formerOwners_.end())
        return false;
    ++changes_;
    setOwner(sender);
    return true;
}

bool BusNameOwner::connectSignal(
    const QString &path, const QString &interface, const QString &member, QObject *receiver, const char *slot)
{
    return bus_.connect(QString(), path, interface, member, receiver, slot);
}

bool BusNameOwner::disconnectSignal(
    const QString &path, const QString &interface, const QString &member, QObject *receiver, const char *slot)
{
    return bus_.disconnect(QString(), path, interface, member, receiver, slot);
}

bool BusNameOwner::connectSignal(const QString &path, const QString &interface, const QString &member,
    const QStringList &argumentMatch, QObject *receiver, const char *slot)
{
    return bus_.connect(QString(), path, interface, member, argumentMatch, QString(), receiver, slot);
}

bool BusNameOwner::disconnectSignal(const QString &path, const QString &interface, const QString &member,
    const QStringList &argumentMatch, QObject *receiver, const char *slot)
{
    return bus_.disconnect(QString(), path, interface, member, argumentMatch, QString(), receiver, slot);
}

void BusNameOwner::onNameOwnerChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (message.service() != daemonService || args.size() < 3 || args.at(0).toString() != name_)
        return;
    ++changes_;
    const QString previous = args.at(1).toString();
    const QString next = args.at(2).toString();
    if (!next.isEmpty())
        std::erase(formerOwners_, next);
    if (!previous.isEmpty()) {
        std::erase(formerOwners_, previous);
        formerOwners_.push_back(previous);
        if (formerOwners_.size() > formerOwnersKept)
            formerOwners_.pop_front();
    }
    setOwner(next);
}

void BusNameOwner::setOwner(const QString &owner)
{
    if (owner == owner_)
        return;
    owner_ = owner;
    emit ownerChanged(owner_);
}

} // namespace tesmar
