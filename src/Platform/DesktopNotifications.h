#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QStringList>

#include "Platform/NotificationPosting.h"

namespace tesmar {

// Desktop notifications through the org.freedesktop.Notifications service on the session bus.
// Every call is asynchronous; nothing here waits for the bus. Without a notification server
// notifications are dropped, with one log line until a server answers again.
class DesktopNotifications : public QObject, public NotificationPosting {
    Q_OBJECT
public:
    // The session bus.
    explicit DesktopNotifications(QObject *parent = nullptr);
    // Another bus connection (tests).
    explicit DesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // Authorised means a notification server answers. `done` is called once, later, on this
    // object's thread (not at all if this object is destroyed first).
    void requestAuthorization(std::function<void(bool granted)> done);

    void post(const QString &identifier, const QString &title, const QString &body, bool playSound) override;

    // What became of one notification.
    struct Delivery {
        enum class Outcome {
            shown,    // the server took it and gave it an id
            noServer, // no notification server runs on the bus (or there is no bus)
            failed,   // the server (or the bus) answered with an error
        };
        Outcome outcome = Outcome::failed;
        uint id = 0;   // the server's id when shown
        QString error; // the error's message when failed or no server
    };
    // Posts like post() and tells `done` what became of it, once, later, on this object's
    // thread (not at all if this object is destroyed first).
    void deliver(const QString &title, const QString &body, bool playSound, std::function<void(const Delivery &)> done);

    // The server's capabilities, once it has told them.
    const std::optional<QStringList> &capabilities() const { return capabilities_; }

    // `text` with "&", "<" and ">" written as entities, for servers that render body markup.
    static QString escapeMarkup(const QString &text);

    static constexpr int callTimeoutMs = 5000;
    static constexpr std::size_t maximumQueued = 16;

private:
    struct Pending {
        QString title;
        QString body;
        bool playSound = true;
        std::function<void(const Delivery &)> done;
    };

    static Delivery failure(const QDBusError &error);

    void queryCapabilities();
    void send(const Pending &notification);
    void serverMissing(const QString &reason);

    QDBusConnection bus_;
    std::optional<QStringList> capabilities_;
    bool querying_ = false;
    bool missingLogged_ = false;
    std::vector<Pending> queue_;
};

} // namespace tesmar
