#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace tesmar {

// Whether the desktop shows StatusNotifierItems (the tray icons of current panels): the
// org.kde.StatusNotifierWatcher service runs on the session bus and a host, a panel that shows the
// items, has registered with it. Follows the watcher and its hosts as panels start, stop and
// restart, so an icon can wait for a panel that starts after the application.
//
// Every question to the bus is asynchronous; until the first answer the state is unknown.
class TrayHostWatcher : public QObject {
    Q_OBJECT
public:
    enum class State { unknown, absent, present };

    // The session bus.
    explicit TrayHostWatcher(QObject *parent = nullptr);
    // Another bus connection (tests).
    explicit TrayHostWatcher(const QDBusConnection &bus, QObject *parent = nullptr);
    ~TrayHostWatcher() override;

    State state() const { return state_; }

    static constexpr const char *service = "org.kde.StatusNotifierWatcher";
    static constexpr const char *path = "/StatusNotifierWatcher";
    static constexpr const char *interface = "org.kde.StatusNotifierWatcher";
    static constexpr int callTimeoutMs = 5000;

signals:
    void stateChanged(TrayHostWatcher::State state);

private slots:
    // A host registered with the watcher, or left it.
    void hostsChanged();

private:
    void query();
    void setState(State state);

    QDBusConnection bus_;
    QDBusServiceWatcher *watcher_ = nullptr;
    State state_ = State::unknown;
    // Answers to an earlier question than the newest are stale.
    quint64 question_ = 0;
};

} // namespace tesmar
