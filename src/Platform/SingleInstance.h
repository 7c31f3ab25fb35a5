#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QLocalServer;
class QLocalSocket;

namespace tesmar {

// One running Tesmar per user session. The first launch becomes the primary instance: it owns the
// session bus name org.tesmar.Tesmar, exports the standard org.freedesktop.Application interface
// (Activate, ActivateAction, Open) at /org/tesmar/Tesmar, and holds a lock file in the runtime
// folder with a local socket beside it, for launches that have no session bus. A later launch finds
// the name owned (or the lock held), hands its request over — come forward, or run an action — and
// exits.
//
// The lock file is held with flock(), which the kernel releases when its holder dies: the file of
// a dead instance never blocks a start. The socket lives in a folder only the user can enter, and
// its peer must be the same user, on either end.
//
// Other interfaces can be added to the exported object (exportedObject()) with their own adaptors.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString serviceName = QStringLiteral("org.tesmar.Tesmar");
        QString objectPath = QStringLiteral("/org/tesmar/Tesmar");
        // The session bus (the default); a disconnected connection means there is none.
        std::function<QDBusConnection()> bus;
        // The folder of the lock file and the socket; AppPaths::runtimeDirectory() when empty.
        QString runtimeDirectory;
        // How long a hand-over may wait for the running instance to answer.
        int handOverTimeoutMs = 5000;
    };

    enum class Role {
        primary,   // this process is the running instance
        secondary, // another instance runs: hand over and exit
        unguarded, // neither a bus nor a lock file could be had: runs without the guarantee
    };

    // What a launch asks of the running instance.
    struct Request {
        std::optional<QString> action; // ActivateAction with this name; Activate when absent
        QVariantList parameters;
        QVariantMap platformData; // "activation-token", "desktop-startup-id"
    };

    // The running instance's answer to an action asked for over the socket (askOnSocket).
    struct SocketAnswer {
        bool ok = false;
        QString error;  // why not, when not ok
        QVariant value; // the action's answer (a map, a text, a Boolean), when it has one
        bool answered = false; // false: it took the action without answering it (an older Tesmar)
    };

    // Runs an action for a launch that waits for its answer (over the socket): `reply` is called
    // once, with an error text (empty when it succeeded) and the answer.
    using ActionReply = std::function<void(const QString &error, const QVariant &value)>;
    using ActionAnswerer = std::function<void(const QString &name, const QVariantList &parameters, ActionReply reply)>;

    explicit SingleInstance(QObject *parent = nullptr);
    explicit SingleInstance(Options options, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The action names ActivateAction accepts; others are refused with an error to the caller.
    void setActions(const QStringList &names) { actions_ = names; }
    const QStringList &actions() const { return actions_; }
    // Why an accepted action cannot run with these parameters (nothing when it can): the caller
    // is refused with that reason before anything runs.
    using ActionCheck = std::function<std::optional<QString>(const QString &name, const QVariantList &parameters)>;
    void setActionCheck(ActionCheck check) { actionCheck_ = std::move(check); }

    // Answers actions asked for over the socket by a launch that waits (tesmar --action without a
    // session bus); without one such requests are only handed over.
    void setActionAnswerer(ActionAnswerer answerer) { answerer_ = std::move(answerer); }

    // Decides this process's role; a primary starts serving hand-overs at once (from the event loop).
    Role acquire();
    Role role() const { return role_; }

    // Sends `request` to the running instance and waits for its answer; only for a secondary.
    // False (with a line on standard output) when it did not answer.
    bool handOver(const Request &request);

    // For a launch that only asks and never runs itself (no acquire()), and makes no folder: whether
    // a running instance listens on its socket, and a request sent to it there, waiting up to `timeoutMs` for its
    // answer: with `wantsAnswer` the action's own answer (when the instance has an answerer),
    // else the hand-over's. Nothing when it could not be asked or did not answer in time.
    // Only the user's own instance counts: a socket in a folder that is not the user's alone (as
    // the running instance makes it), or whose listener runs as another user, is passed over
    // without a word sent to it.
    bool isRunningElsewhere();
    std::optional<SocketAnswer> askOnSocket(const Request &request, int timeoutMs, bool wantsAnswer);
    // The sockets isRunningElsewhere() passed over, each with the reason, in words.
    const QStringList &passedOver() const { return passedOver_; }

    // The object at the exported path: other D-Bus interfaces attach their adaptors to it, on this
    // connection (a disconnected one when there is no session bus).
    QObject *exportedObject() const { return exported_; }
    QDBusConnection bus() const { return bus_; }
    QString lockFilePath() const;
    QString socketPath() const;

    // The activation hints of this launch from its environment (XDG_ACTIVATION_TOKEN,
    // DESKTOP_STARTUP_ID), as the platform data of a request.
    static QVariantMap launchPlatformData();
    // Hands a request's activation token to the windowing layer (XDG_ACTIVATION_TOKEN, which a
    // Wayland window reads when it asks to be activated), so the compositor lets this instance's
    // window come to the front for the launch that asked.
    static void prepareActivation(const QVariantMap &platformData);

    // Called by the exported interface and the socket; emit the signals below. Public for the
    // adaptor; false with `error` set for an unknown action or parameters its check refuses.
    void activate(const QVariantMap &platformData);
    bool activateAction(const QString &name, const QVariantList &parameters, const QVariantMap &platformData, QString *error);

signals:
    // Another launch asks this instance to come forward.
    void activateRequested(const QVariantMap &platformData);
    // Another launch asks for one of the accepted actions.
    void actionRequested(const QString &name, const QVariantList &parameters, const QVariantMap &platformData);

private:
    enum class Lock { held, busy, unavailable };

    Lock takeLockFile();
    void releaseLockFile();
    bool listen();
    void serve(QLocalSocket *socket);
    bool handOverOnBus(const Request &request);
    bool handOverOnSocket(const Request &request);
    // Sends one request line and reads the one answer line; nothing (with a line on standard
    // output) when it could not.
    std::optional<QJsonObject> exchangeOnSocket(const QByteArray &request, int timeoutMs);
    void answerOnSocket(QLocalSocket *socket, const QString &name, const QVariantList &parameters);
    QString directory();

    Options options_;
    QStringList actions_;
    ActionCheck actionCheck_;
    ActionAnswerer answerer_;
    Role role_ = Role::unguarded;
    QDBusConnection bus_;
    bool ownsName_ = false;
    bool registeredObject_ = false;
    bool secondaryOnBus_ = false;
    QObject *exported_ = nullptr;
    QString directory_;
    QStringList passedOver_;
    int lockFd_ = -1;
    QLocalServer *server_ = nullptr;
};

} // namespace tesmar
