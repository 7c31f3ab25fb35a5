#include "Platform/SingleInstance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include "Platform/AppPaths.h"

namespace tesmar {

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
// A request on the socket is one line of JSON; nothing sensible is longer.
constexpr qint64 maximumRequestBytes = 16 * 1024;
// An action's answer (a list of events, a path) is longer, but not much.
constexpr qint64 maximumAnswerBytes = 1024 * 1024;
constexpr int socketRequestTimeoutMs = 2000;

void logInstance(const QString &line) { QTextStream(stdout) << "[Instance] " << line << Qt::endl; }

// The user id of the process at the other end of a local socket, if it can be read.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

QByteArray encodeRequest(const SingleInstance::Request &request, bool wantsAnswer = false)
{
    QJsonObject object;
    if (wantsAnswer)
        object.insert(QStringLiteral("answer"), true);
    object.insert(QStringLiteral("method"), request.action ? QStringLiteral("ActivateAction") : QStringLiteral("Activate"));
    if (request.action) {
        object.insert(QStringLiteral("action"), *request.action);
        object.insert(QStringLiteral("parameters"), QJsonArray::fromVariantList(request.parameters));
    }
    object.insert(QStringLiteral("platformData"), QJsonObject::fromVariantMap(request.platformData));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray encodeAnswer(bool ok, const QString &error = {})
{
    QJsonObject object;
    object.insert(QStringLiteral("ok"), ok);
    if (!ok)
        object.insert(QStringLiteral("error"), error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// org.freedesktop.Application on the exported object.
class FreedesktopApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    FreedesktopApplicationAdaptor(QObject *object, SingleInstance *instance, QDBusConnection bus)
        : QDBusAbstractAdaptor(object), instance_(instance), bus_(std::move(bus))
    {
    }

public slots:
    void Activate(const QVariantMap &platform_data) { instance_->activate(platform_data); }

    void ActivateAction(const QString &action_name, const QVariantList &parameter, const QVariantMap &platform_data,
        const QDBusMessage &message)
    {
        QString error;
        if (!instance_->activateAction(action_name, parameter, platform_data, &error)) {
            message.setDelayedReply(true);
            bus_.send(message.createErrorReply(QDBusError::InvalidArgs, error));
        }
    }

    void Open(const QStringList &uris, const QVariantMap &platform_data, const QDBusMessage &message)
    {
        Q_UNUSED(uris);
        Q_UNUSED(platform_data);
        message.setDelayedReply(true);
        bus_.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Tesmar opens no files")));
    }

private:
    SingleInstance *instance_;
    QDBusConnection bus_;
};

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(Options{}, parent) {}

SingleInstance::SingleInstance(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), bus_(QStringLiteral("tesmar-no-bus"))
{
    bus_ = options_.bus ? options_.bus() : QDBusConnection::sessionBus();
    exported_ = new QObject(this);
    exported_->setObjectName(QStringLiteral("tesmarInstance"));
    new FreedesktopApplicationAdaptor(exported_, this, bus_);
}

SingleInstance::~SingleInstance()
{
    if (server_) {
        server_->close();
        QFile::remove(socketPath());
    }
    if (ownsName_ && bus_.isConnected())
        bus_.interface()->unregisterService(options_.serviceName);
    if (registeredObject_ && bus_.isConnected())
        bus_.unregisterObject(options_.objectPath);
    // The lock file stays: removing it could let two later launches lock two different files.
    releaseLockFile();
}

QString SingleInstance::lockFilePath() const { return directory_.isEmpty() ? QString() : directory_ + QStringLiteral("/instance.lock"); }

QString SingleInstance::socketPath() const { return directory_.isEmpty() ? QString() : directory_ + QStringLiteral("/instance.socket"); }

QVariantMap SingleInstance::launchPlatformData()
{
    QVariantMap data;
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    if (const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startup.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startup);
    return data;
}

void SingleInstance::prepareActivation(const QVariantMap &platformData)
{
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

QString SingleInstance::directory()
{
    if (directory_.isEmpty())
        directory_ = options_.runtimeDirectory.isEmpty() ? AppPaths::runtimeDirectory().value_or(QString()) : options_.runtimeDirectory;
    return directory_;
}

SingleInstance::Role SingleInstance::acquire()
{
    directory();
    const Lock lock = takeLockFile();

    if (bus_.isConnected() && lock != Lock::busy) {
        registeredObject_ = bus_.registerObject(options_.objectPath, exported_, QDBusConnection::ExportAdaptors);
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
            options_.serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            ownsName_ = true;
        else if (reply.isValid())
            secondaryOnBus_ = true; // another process owns the name
        else
            logInstance(QStringLiteral("The session bus refused the name %1: %2").arg(options_.serviceName, reply.error().message()));
    } else if (bus_.isConnected() && bus_.interface()->isServiceRegistered(options_.serviceName)) {
        secondaryOnBus_ = true;
    }

    if (secondaryOnBus_ || lock == Lock::busy) {
        if (registeredObject_) {
            bus_.unregisterObject(options_.objectPath);
            registeredObject_ = false;
        }
        if (ownsName_) {
            // A running instance without a bus holds the lock: it is the one.
            bus_.interface()->unregisterService(options_.serviceName);
            ownsName_ = false;
        }
        releaseLockFile();
        role_ = Role::secondary;
        return role_;
    }
    if (lock == Lock::held)
        listen();
    if (ownsName_ || lock == Lock::held) {
        role_ = Role::primary;
        return role_;
    }
    logInstance(QStringLiteral("Neither the session bus nor a lock file is available: another Tesmar may be running"));
    role_ = Role::unguarded;
    return role_;
}

SingleInstance::Lock SingleInstance::takeLockFile()
{
    const QString path = lockFilePath();
    if (path.isEmpty())
        return Lock::unavailable;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logInstance(QStringLiteral("Cannot open the lock file %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        return Lock::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::busy;
        logInstance(QStringLiteral("Cannot lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(error))));
        return Lock::unavailable;
    }
    // For whoever looks: the process that holds it.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.constData(), static_cast<size_t>(pid.size())) < 0) {
        // The lock holds without its note.
    }
    lockFd_ = fd;
    return Lock::held;
}

void SingleInstance::releaseLockFile()
{
    if (lockFd_ >= 0) {
        ::close(lockFd_); // closing releases the flock
        lockFd_ = -1;
    }
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    // Only the lock holder gets here: a socket file left behind is a dead instance's.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        logInstance(QStringLiteral("Cannot listen on %1: %2").arg(path, server_->errorString()));
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (peerUser(socket->socketDescriptor()) != ::geteuid()) {
        logInstance(QStringLiteral("A hand-over from another user was refused"));
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    timeout->start(socketRequestTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, timeout] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maximumRequestBytes) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        const QByteArray line = socket->readLine(maximumRequestBytes);
        QJsonParseError parseError{};
        const QJsonObject object = QJsonDocument::fromJson(line, &parseError).object();
        const QString method = object.value(QStringLiteral("method")).toString();
        const QVariantMap platformData = object.value(QStringLiteral("platformData")).toObject().toVariantMap();
        QString error;
        bool ok = false;
        if (parseError.error != QJsonParseError::NoError) {
            error = QStringLiteral("The request is not JSON");
        } else if (method == QLatin1String("Activate")) {
            activate(platformData);
            ok = true;
        } else if (method == QLatin1String("ActivateAction") && object.value(QStringLiteral("answer")).toBool() && answerer_) {
            // The launch waits for the action's answer, which may take minutes (a speed test).
            timeout->stop();
            answerOnSocket(socket, object.value(QStringLiteral("action")).toString(),
                object.value(QStringLiteral("parameters")).toArray().toVariantList());
            return;
        } else if (method == QLatin1String("ActivateAction")) {
            ok = activateAction(object.value(QStringLiteral("action")).toString(),
                object.value(QStringLiteral("parameters")).toArray().toVariantList(), platformData, &error);
        } else {
            error = QStringLiteral("Unknown request");
        }
        socket->write(encodeAnswer(ok, error));
        socket->disconnectFromServer();
    });
}

void SingleInstance::answerOnSocket(QLocalSocket *socket, const QString &name, const QVariantList &parameters)
{
    QString why;
    if (!actions_.contains(name)) {
        why = QStringLiteral("Unknown action \"%1\"").arg(name);
    } else if (actionCheck_) {
        if (const std::optional<QString> refused = actionCheck_(name, parameters))
            why = *refused;
    }
    QPointer<QLocalSocket> peer(socket);
    const auto reply = [peer](const QString &error, const QVariant &value) {
        // The launch may have given up waiting meanwhile.
        if (!peer || peer->state() != QLocalSocket::ConnectedState)
            return;
        // "answered" tells the launch that this is the action's own answer, not only its hand-over.
        QJsonObject object;
        object.insert(QStringLiteral("ok"), error.isEmpty());
        object.insert(QStringLiteral("answered"), true);
        if (!error.isEmpty())
            object.insert(QStringLiteral("error"), error);
        else if (value.isValid())
            object.insert(QStringLiteral("value"), QJsonValue::fromVariant(value));
        peer->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        peer->disconnectFromServer();
    };
    if (!why.isEmpty()) {
        reply(why, {});
        return;
    }
    answerer_(name, parameters, reply);
}

void SingleInstance::activate(const QVariantMap &platformData) { emit activateRequested(platformData); }

bool SingleInstance::activateAction(const QString &name, const QVariantList &parameters, const QVariantMap &platformData, QString *error)
{
    if (!actions_.contains(name)) {
        if (error)
            *error = QStringLiteral("Unknown action \"%1\"").arg(name);
        return false;
    }
    if (actionCheck_) {
        if (const std::optional<QString> why = actionCheck_(name, parameters)) {
            if (error)
                *error = *why;
            return false;
        }
    }
    emit actionRequested(name, parameters, platformData);
    return true;
}

bool SingleInstance::handOver(const Request &request)
{
    if (role_ != Role::secondary)
        return false;
    return secondaryOnBus_ ? handOverOnBus(request) : handOverOnSocket(request);
}

bool SingleInstance::handOverOnBus(const Request &request)
{
    QDBusMessage call = QDBusMessage::createMethodCall(options_.serviceName, options_.objectPath, applicationInterface,
        request.action ? QStringLiteral("ActivateAction") : QStringLiteral("Activate"));
    if (request.action)
        call << *request.action << QVariant::fromValue(request.parameters);
    call << request.platformData;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, options_.handOverTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        logInstance(QStringLiteral("The running Tesmar did not take the hand-over: %1").arg(reply.errorMessage()));
        return false;
    }
    return true;
}

bool SingleInstance::handOverOnSocket(const Request &request)
{
    const std::optional<QJsonObject> answer = exchangeOnSocket(encodeRequest(request), options_.handOverTimeoutMs);
    if (!answer)
        return false;
    if (!answer->value(QStringLiteral("ok")).toBool()) {
        logInstance(QStringLiteral("The running Tesmar did not take the hand-over: %1").arg(answer->value(QStringLiteral("error")).toString()));
        return false;
    }
    return true;
}

std::optional<QJsonObject> SingleInstance::exchangeOnSocket(const QByteArray &request, int timeoutMs)
{
    const QString path = socketPath();
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance may hold the lock a moment before it listens.
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired()) {
            logInstance(QStringLiteral("The running Tesmar did not answer on %1: %2").arg(path, socket.errorString()));
            return std::nullopt;
        }
        QThread::msleep(50);
    }
    // The request (an action, its arguments, the launch's activation token) goes to this user's
    // own Tesmar only.
    if (peerUser(socket.socketDescriptor()) != ::geteuid()) {
        socket.abort();
        logInstance(QStringLiteral("The listener on %1 is another user's: nothing was sent to it").arg(path));
        return std::nullopt;
    }
    socket.write(request);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState
            || !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            if (socket.canReadLine())
                break;
            logInstance(QStringLiteral("The running Tesmar did not answer the hand-over"));
            return std::nullopt;
        }
    }
    return QJsonDocument::fromJson(socket.readLine(maximumAnswerBytes)).object();
}

bool SingleInstance::isRunningElsewhere()
{
    // Looked for where a running instance would have made its folder, making none, and only in a
    // folder that is the user's alone, as it makes it.
    passedOver_.clear();
    QStringList folders;
    if (options_.runtimeDirectory.isEmpty()) {
        folders = AppPaths::runtimeDirectoryCandidates(&passedOver_);
    } else if (const std::optional<QString> why = AppPaths::privateDirectoryProblem(options_.runtimeDirectory)) {
        if (QFileInfo::exists(options_.runtimeDirectory + QStringLiteral("/instance.socket")))
            passedOver_ << *why;
    } else {
        folders << options_.runtimeDirectory;
    }
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/instance.socket");
        if (!QFileInfo::exists(path))
            continue;
        // Someone listens on the socket: a running instance (a dead one's socket file refuses),
        // when it runs as this user.
        QLocalSocket socket;
        socket.connectToServer(path);
        const bool listening = socket.waitForConnected(1000);
        const bool own = listening && peerUser(socket.socketDescriptor()) == ::geteuid();
        socket.abort();
        if (listening && !own)
            passedOver_ << QStringLiteral("the listener on %1 runs as another user").arg(path);
        if (own) {
            directory_ = folder;
            return true;
        }
    }
    return false;
}

std::optional<SingleInstance::SocketAnswer> SingleInstance::askOnSocket(const Request &request, int timeoutMs, bool wantsAnswer)
{
    if (directory_.isEmpty() && !isRunningElsewhere())
        return std::nullopt;
    const std::optional<QJsonObject> answer = exchangeOnSocket(encodeRequest(request, wantsAnswer), timeoutMs);
    if (!answer)
        return std::nullopt;
    SocketAnswer result;
    result.ok = answer->value(QStringLiteral("ok")).toBool();
    result.error = answer->value(QStringLiteral("error")).toString();
    result.answered = answer->value(QStringLiteral("answered")).toBool();
    if (answer->contains(QStringLiteral("value")))
        result.value = answer->value(QStringLiteral("value")).toVariant();
    return result;
}

} // namespace tesmar

#include "SingleInstance.moc"
