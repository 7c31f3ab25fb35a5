#pragma once

#include <mutex>
#include <vector>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

namespace tesmar::test {

// A stand-in for the Avahi daemon on a private bus: serves org.freedesktop.Avahi with
// Server.ServiceBrowserNew (each browser announces the matching services with ItemNew, then
// AllForNow), Server.ResolveService and ServiceBrowser.Free, and counts what it was asked.
class FakeAvahiServer : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        QString type;
        QString address; // what ResolveService answers (IPv4 text)
        quint16 port = 0;
        QString host = QStringLiteral("device.local");
        QString domain = QStringLiteral("local");
        int interfaceIndex = 2;
        int protocol = 0;
    };

    explicit FakeAvahiServer(QObject *parent = nullptr);
    ~FakeAvahiServer() override;

    // Exports the object tree and takes the service name on `bus`.
    bool registerOn(QDBusConnection bus);

    void addService(const Entry &entry);
    // Browsers of this type fail: ServiceBrowserNew answers an error.
    void failBrowsersOf(const QString &type);
    // Announcements go out before the answer to ServiceBrowserNew (as a busy daemon may do).
    void setSignalsBeforeReply(bool value);
    // Browsers never say "all for now", like a daemon still waiting for answers on the network:
    // browsing goes on until the scanner stops it.
    void setWithholdAllForNow(bool value);

    int browsersCreated() const;
    int browsersFreed() const;
    int resolveCalls() const;
    QStringList browsedTypes() const;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    QStringList failing_;
    QStringList browsedTypes_;
    QStringList livePaths_;
    bool signalsBeforeReply_ = false;
    bool withholdAllForNow_ = false;
    int created_ = 0;
    int freed_ = 0;
    int resolves_ = 0;
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace tesmar::test
