#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include "Platform/NotificationPosting.h"

namespace tesmar {

class BusNameOwner;

// Desktop notifications through the org.freedesktop.Notifications service on the session bus.
// Every call is asynchronous; nothing here waits for the bus. Without a notification server
// notifications are dropped, with one log line until a server answers again.
//
// Each notification carries Tesmar's icon, its launcher ("desktop-entry" tesmar) and its urgency.
// The server's ids of our recent notifications are kept, so a later one can take the place of an
// earlier one (until the server says that one was closed), and so that only the activation of a
// notification of ours reaches the activation handler. Ids belong to the server that gave them:
// only its signals are heard, and they are forgotten when another connection takes over the
// notification service (a restarted server gives the same ids to other applications).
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

    using NotificationPosting::post;
    void post(const UserNotification &notification) override;
    void setActivationHandler(ActivationHandler handler) override;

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
    void deliver(const UserNotification &notification, std::function<void(const Delivery &)> done);

    // The server's capabilities, once it has told them.
    const std::optional<QStringList> &capabilities() const { return capabilities_; }

    // `text` with "&", "<" and ">" written as entities, for servers that render body markup.
    static QString escapeMarkup(const QString &text);

    static constexpr int callTimeoutMs = 5000;
    static constexpr std::size_t maximumQueued = 16;
    // How many of our notifications are remembered for replacing and activating.
    static constexpr std::size_t maximumRemembered = 64;
    // The icon name and launcher that notifications name.
    static constexpr const char *applicationIcon = "tesmar";
    static constexpr const char *desktopEntry = "tesmar";

private slots:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onActivationToken(uint id, const QString &token, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Pending {
        UserNotification notification;
        std::function<void(const Delivery &)> done;
    };
    // A notification of ours that the server showed.
    struct Shown {
        uint id = 0;
        QString identifier;
        QString activationToken;
    };

    static Delivery failure(const QDBusError &error);

    void queryCapabilities();
    void send(const Pending &notification);
    void serverMissing(const QString &reason);
    void listenToServer();
    void serverChanged();
    void remember(uint id, const QString &identifier);
    std::vector<Shown>::iterator shown(uint id);

    QDBusConnection bus_;
    BusNameOwner *server_ = nullptr; // who serves notifications now
    std::optional<QStringList> capabilities_;
    bool querying_ = false;
    bool missingLogged_ = false;
    std::vector<Pending> queue_;
    std::vector<Shown> shown_; // oldest first
    ActivationHandler activationHandler_;
    bool listening_ = false;
};

} // namespace tesmar
