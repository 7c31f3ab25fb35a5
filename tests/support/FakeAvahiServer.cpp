#include "support/FakeAvahiServer.h"

#include <optional>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace tesmar::test {

namespace {

const QString avahiService = QStringLiteral("org.freedesktop.Avahi");
const QString serverInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString browserInterface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

} // namespace

FakeAvahiServer::FakeAvahiServer(QObject *parent)
    : QDBusVirtualObject(parent), bus_(QStringLiteral("fake-avahi-unconnected"))
{
    qDBusRegisterMetaType<QList<QByteArray>>(); // the TXT records, "aay"
}

FakeAvahiServer::~FakeAvahiServer()
{
    if (registered_) {
        bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        bus_.unregisterService(avahiService);
    }
}

bool FakeAvahiServer::registerOn(QDBusConnection bus)
{
    bus_ = bus;
    registered_ = bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    return registered_ && bus_.registerService(avahiService);
}

void FakeAvahiServer::addService(const Entry &entry)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

void FakeAvahiServer::failBrowsersOf(const QString &type)
{
    std::lock_guard lock(mutex_);
    failing_ << type;
}

void FakeAvahiServer::setSignalsBeforeReply(bool value)
{
    std::lock_guard lock(mutex_);
    signalsBeforeReply_ = value;
}

void FakeAvahiServer::setWithholdAllForNow(bool value)
{
    std::lock_guard lock(mutex_);
    withholdAllForNow_ = value;
}

int FakeAvahiServer::browsersCreated() const
{
    std::lock_guard lock(mutex_);
    return created_;
}

int FakeAvahiServer::browsersFreed() const
{
    std::lock_guard lock(mutex_);
    return freed_;
}

int FakeAvahiServer::resolveCalls() const
{
    std::lock_guard lock(mutex_);
    return resolves_;
}

QStringList FakeAvahiServer::browsedTypes() const
{
    std::lock_guard lock(mutex_);
    return browsedTypes_;
}

QString FakeAvahiServer::introspect(const QString &) const { return {}; }

bool FakeAvahiServer::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QList<QVariant> args = message.arguments();
    const QString member = message.member();
    QDBusConnection bus = connection;

    if (message.interface() == serverInterface && member == QLatin1String("ServiceBrowserNew") && args.size() == 5) {
        const QString type = args.at(2).toString();
        std::vector<QDBusMessage> signalMessages;
        QDBusMessage reply;
        bool before = false;
        {
            std::lock_guard lock(mutex_);
            browsedTypes_ << type;
            if (failing_.contains(type)) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.Avahi.TooManyObjectsError"),
                    QStringLiteral("Too many objects"));
            } else {
                const QString path = QStringLiteral("/Client1/ServiceBrowser%1").arg(++created_);
                livePaths_ << path;
                reply = message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
                for (const Entry &e : entries_) {
                    if (e.type != type)
                        continue;
                    QDBusMessage item = QDBusMessage::createTargetedSignal(message.service(), path, browserInterface,
                        QStringLiteral("ItemNew"));
                    item << e.interfaceIndex << e.protocol << e.name << e.type << e.domain << 0u;
                    signalMessages.push_back(item);
                }
                if (!withholdAllForNow_)
                    signalMessages.push_back(
                        QDBusMessage::createTargetedSignal(message.service(), path, browserInterface, QStringLiteral("AllForNow")));
            }
            before = signalsBeforeReply_;
        }
        if (!before)
            bus.send(reply);
        for (const QDBusMessage &m : signalMessages)
            bus.send(m);
        if (before)
            bus.send(reply);
        return true;
    }

    if (message.interface() == serverInterface && member == QLatin1String("ResolveService") && args.size() == 7) {
        const QString name = args.at(2).toString();
        const QString type = args.at(3).toString();
        std::optional<Entry> found;
        {
            std::lock_guard lock(mutex_);
            ++resolves_;
            for (const Entry &e : entries_) {
                if (e.name == name && e.type == type)
                    found = e;
            }
        }
        if (!found) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.Avahi.TimeoutError"), QStringLiteral("Timeout reached")));
            return true;
        }
        QDBusMessage reply = message.createReply();
        reply << found->interfaceIndex << found->protocol << found->name << found->type << found->domain << found->host
              << 0 << found->address << QVariant::fromValue<quint16>(found->port) << QVariant::fromValue(QList<QByteArray>{})
              << 0u;
        bus.send(reply);
        return true;
    }

    if (message.interface() == browserInterface && member == QLatin1String("Free")) {
        {
            std::lock_guard lock(mutex_);
            if (livePaths_.removeOne(message.path()))
                ++freed_;
        }
        bus.send(message.createReply());
        return true;
    }
    return false;
}

} // namespace tesmar::test
