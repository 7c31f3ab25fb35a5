#pragma once

#include <deque>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusMessage;

namespace tesmar {

// Follows which connection owns a well-known name on a bus (its unique name, such as ":1.42"),
// without ever waiting for the bus: the owner is learnt from one asynchronous GetNameOwner at the
// start, from the bus's NameOwnerChanged signals for the name, and from the replies the owner
// sends.
//
// Subscribing to a service's signals under its well-known name would have QtDBus ask the bus for
// the owner and hold the calling thread until the answer comes (up to 25 s on a bus that does not
// answer). So the service's signals are subscribed to by path and interface (connectSignal()),
// which lets anyone's signals through: the slot keeps only those for which sentByOwner() holds.
//
// Lives on the thread that made it, which runs an event loop.
class BusNameOwner : public QObject {
    Q_OBJECT
public:
    BusNameOwner(const QDBusConnection &bus, const QString &name, QObject *parent = nullptr);
    ~BusNameOwner() override;

    const QString &name() const { return name_; }
    // The owner's unique name; empty while it is not known yet, or when nobody owns the name.
    const QString &owner() const { return owner_; }

    // Whether `message`, a signal or a reply that came in, was sent by the owner of the name.
    bool sentByOwner(const QDBusMessage &message) const;
    // `reply` answers a call addressed to the name, so its sender owned the name when the call
    // reached it: the sender is taken as the owner, unless the bus has said since that it let the
    // name go. True when the reply's sender is the owner now.
    bool learnFrom(const QDBusMessage &reply);

    // Connects `slot` of `receiver` to a signal of the service's objects (`path` empty: any
    // object) by path and interface only, so that nothing waits for the bus. Signals of anyone
    // else on the bus arrive too: the slot checks sentByOwner(). The slot may take the message as
    // its last argument.
    bool connectSignal(const QString &path, const QString &interface, const QString &member, QObject *receiver,
        const char *slot);
    bool disconnectSignal(const QString &path, const QString &interface, const QString &member, QObject *receiver,
        const char *slot);
    // The same for signals whose first arguments equal `argumentMatch`, which the bus checks.
    bool connectSignal(const QString &path, const QString &interface, const QString &member,
        const QStringList &argumentMatch, QObject *receiver, const char *slot);
    bool disconnectSignal(const QString &path, const QString &interface, const QString &member,
        const QStringList &argumentMatch, QObject *receiver, const char *slot);

    static constexpr int callTimeoutMs = 5000;

signals:
    // The name changed hands: `owner` is the new owner's unique name, empty when nobody owns it.
    void ownerChanged(const QString &owner);

private slots:
    void onNameOwnerChanged(const QDBusMessage &message);

private:
    void setOwner(const QString &owner);

    QDBusConnection bus_;
    QString name_;
    QString owner_;
    // Connections that let the name go, most recent last: their late replies are not the owner's.
    std::deque<QString> formerOwners_;
    // Counts the changes heard of, so that the answer to GetNameOwner does not undo a later one.
    quint64 changes_ = 0;
    bool subscribed_ = false;
};

} // namespace tesmar
