#pragma once

#include <mutex>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

namespace tesmar::test {

// A stand-in for a panel's org.kde.StatusNotifierWatcher on a private bus: answers the property
// IsStatusNotifierHostRegistered, announces hosts coming and going, and records the items that
// register. It answers from the bus connection's own thread, so a test may call it blockingly.
class FakeStatusNotifierWatcher : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit FakeStatusNotifierWatcher(QObject *parent = nullptr);
    ~FakeStatusNotifierWatcher() override;

    // Exports the watcher on `bus` and takes its name.
    bool registerOn(QDBusConnection bus);
    // Gives the name up (the panel quit).
    void unregister();

    // A host registers (or leaves), with the watcher's signal once it is on the bus.
    void setHostRegistered(bool registered);

    // The items registered so far (their service names).
    QStringList items() const;
    // How often the host property was read.
    int hostQuestions() const;

    // Returns once `client` has received every answer that the watcher, or the bus when no watcher
    // runs, sent it before, and has run their deliveries.
    static void settle(const QDBusConnection &client);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    mutable std::mutex mutex_;
    bool host_ = false;
    int hostQuestions_ = 0;
    QStringList items_;
    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace tesmar::test
