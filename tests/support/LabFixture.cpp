#include "support/LabFixture.h"

#include <chrono>
#include <cstdio>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "Actions/ActionService.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"

namespace tesmar::test {

LabTest::Session::Session(QString name, QString runtimeDir) : name_(std::move(name)), runtimeDir_(std::move(runtimeDir)) {}

LabTest::Session::~Session() = default;

LabTest::LabTest()
{
    sessions_.push_back(std::make_unique<Session>(QStringLiteral("local"), home_.file(QStringLiteral("runtime"))));
}

LabTest::~LabTest() { stopAll(); }

double LabTest::secondsNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void LabTest::SetUp()
{
    QString why;
    if (!NetworkLab::available(&why))
        TESMAR_SKIP_WITHOUT_NAMESPACES(why.toStdString());
    ASSERT_FALSE(NetworkLab::labServer().isEmpty()) << "tesmar-labd was not built";
    ASSERT_TRUE(QFileInfo(QStringLiteral(TESMAR_EXECUTABLE)).isExecutable()) << "tesmar was not built";
    ASSERT_TRUE(makeAppFolders(home_));
    SetUpLab();
}

void LabTest::TearDown()
{
    if (HasFailure())
        describeFailure();
    TearDownLab();
    stopAll();
}

void LabTest::stopAll()
{
    for (const auto &session : sessions_)
        session->app_.reset();
    notifier_.reset();
    client_.reset();
    // Each bus puts back the session bus of this process that it found when it started: the last
    // started goes first.
    for (auto session = busesStarted_.rbegin(); session != busesStarted_.rend(); ++session)
        (*session)->bus_.reset();
    busesStarted_.clear();
}

void LabTest::describeFailure()
{
    for (const auto &session : sessions_) {
        if (!session->app_)
            continue;
        const QByteArray whose = sessions_.size() == 1 ? QByteArray("tesmar output")
                                                       : "tesmar of the " + session->name_.toUtf8() + " session";
        const std::optional<QString> ended = session->app_->ending();
        std::printf("--- %s ---\n%s\n--- end%s ---\n", whose.constData(), session->app_->output().constData(),
            ended ? (": " + ended->toUtf8()).constData() : "");
    }
}

NetworkLab &LabTest::lab()
{
    if (!lab_)
        lab_ = std::make_unique<NetworkLab>();
    return *lab_;
}

QString LabTest::appHost() { return QStringLiteral("host"); }

bool LabTest::buildGatewayLab()
{
    auto topology = lab().buildGatewayTopology();
    if (!topology)
        return false;
    gateway_ = *topology;
    if (!lab().setNameservers(gateway_.host, {gateway_.internetAddress}))
        return false;
    for (const QStringList &arguments :
        {QStringList{QStringLiteral("tcp-listen"), QStringLiteral("80")},
            QStringList{QStringLiteral("http"), QStringLiteral("8080"), QStringLiteral("--delay-file"), httpDelayFile()},
            QStringList{QStringLiteral("dns"), gateway_.internetAddress, QStringLiteral("--silence-file"), dnsSilenceFile(),
                QStringLiteral("--rcode-file"), dnsFailureFile(), QStringLiteral("--delay-file"), dnsDelayFile(),
                QStringLiteral("--names-file"), dnsMissingNamesFile()}}) {
        if (!startLabServer(gateway_.internet, arguments))
            return false;
    }
    return true;
}

bool LabTest::startLabServer(const QString &ns, const QStringList &arguments)
{
    auto server = lab().start(ns, NetworkLab::labServer(), arguments);
    if (!server || !server->waitForOutput("ready")) {
        ADD_FAILURE() << "lab server " << arguments.join(QLatin1Char(' ')).toStdString()
                      << " did not start: " << (server ? server->output().toStdString() : std::string());
        return false;
    }
    servers_.push_back(std::move(server));
    return true;
}

AppSettings LabTest::gatewaySettings() const
{
    AppSettings s;
    s.pingTarget = gateway_.internetAddress;
    s.httpTarget = QStringLiteral("http://%1:8080/").arg(gateway_.internetAddress);
    s.dnsTarget = QStringLiteral("probe.tesmar.test");
    s.speedTestDownloadURL = QStringLiteral("http://%1:8080/bytes/100000").arg(gateway_.internetAddress);
    s.speedTestUploadURL = QStringLiteral("http://%1:8080/upload").arg(gateway_.internetAddress);
    return s;
}

bool LabTest::buildIPv6OnlyLab()
{
    auto topology = lab().buildIPv6OnlyTopology();
    if (!topology)
        return false;
    ipv6_ = *topology;
    if (!lab().setNameservers(ipv6_.host, {ipv6_.internetAddress}))
        return false;
    const QString any = QStringLiteral("::");
    if (!startLabServer(ipv6_.internet, {QStringLiteral("tcp-listen"), QStringLiteral("443"), QStringLiteral("--bind"), any})
        || !startLabServer(ipv6_.internet, {QStringLiteral("http"), QStringLiteral("8080"), QStringLiteral("--bind"), any,
               QStringLiteral("--delay-file"), httpDelayFile()})
        || !startLabServer(ipv6_.internet, {QStringLiteral("dns"), ipv6_.internetAddress, QStringLiteral("--bind"), any,
               QStringLiteral("--silence-file"), dnsSilenceFile(), QStringLiteral("--rcode-file"), dnsFailureFile()})
        || !startLabServer(ipv6_.router, {QStringLiteral("router-advert"), ipv6_.lan.ifB, ipv6_.lanPrefix}))
        return false;
    return lab().waitForIPv6(ipv6_.router, false) && lab().waitForIPv6(ipv6_.internet, false)
        && lab().waitForIPv6(ipv6_.host, true);
}

AppSettings LabTest::ipv6Settings() const
{
    AppSettings s;
    s.pingTarget = ipv6_.internetAddress;
    s.httpTarget = QStringLiteral("http://web.tesmar.test:8080/");
    s.dnsTarget = QStringLiteral("probe.tesmar.test");
    s.speedTestDownloadURL = QStringLiteral("http://[%1]:8080/bytes/100000").arg(ipv6_.internetAddress);
    s.speedTestUploadURL = QStringLiteral("http://[%1]:8080/upload").arg(ipv6_.internetAddress);
    return s;
}

bool LabTest::addAppHost() { return lab().addNamespace(appHost()); }

QString LabTest::configFile() const { return home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")); }

QString LabTest::storePath() const { return home_.file(QStringLiteral("data/Tesmar/metrics.db")); }

bool LabTest::saveSettings(const AppSettings &settings) const
{
    UserDefaults defaults(configFile());
    return StoredSettings::storeAll(settings, defaults);
}

std::optional<QString> LabTest::storeShell(const QString &sql) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), storePath(), sql});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 " << sql.toStdString() << ": " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::optional<std::vector<double>> LabTest::storedSampleTimes(double since) const
{
    const auto stored = storeShell(QStringLiteral("SELECT group_concat(timestamp, ' ') FROM (SELECT timestamp FROM "
                                                  "health_checks WHERE timestamp >= %1 ORDER BY timestamp);")
                                       .arg(QString::number(since, 'f', 3)));
    if (!stored)
        return std::nullopt;
    std::vector<double> times;
    for (const QString &t : stored->split(QLatin1Char(' '), Qt::SkipEmptyParts))
        times.push_back(t.toDouble());
    return times;
}

bool LabTest::startBus(const QStringList &serviceDirectories)
{
    auto bus = std::make_unique<PrivateDBus>(serviceDirectories);
    if (!bus->isRunning()) {
        ADD_FAILURE() << "the private session bus did not start: " << bus->error().toStdString();
        return false;
    }
    session().bus_ = std::move(bus);
    busesStarted_.push_back(&session());
    return true;
}

QDBusConnection LabTest::busClient()
{
    if (!client_)
        client_ = bus().connect(QStringLiteral("client"));
    return *client_;
}

QDBusMessage LabTest::actionMessage(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ActionService::serviceName),
        QString::fromLatin1(ActionService::objectPath), QString::fromLatin1(ActionService::interfaceName), method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage LabTest::callAction(const QString &method, const QVariantList &arguments, int timeoutMs)
{
    return busClient().call(actionMessage(method, arguments), QDBus::Block, timeoutMs);
}

bool LabTest::actionsOnBus()
{
    return busClient().interface()->isServiceRegistered(QString::fromLatin1(ActionService::serviceName)).value();
}

bool LabTest::startNotifier()
{
    notifier_ = std::make_unique<FakeNotificationsProcess>(home_.file(QStringLiteral("notifications.jsonl")));
    QString error;
    if (!notifier_->start(&error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    return true;
}

LabTest::Session *LabTest::addSession(const QString &name)
{
    const QString runtime = home_.file(QStringLiteral("runtime-") + name);
    if (!QDir().mkpath(runtime) || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        ADD_FAILURE() << "the runtime folder of the " << name.toStdString() << " session could not be made";
        return nullptr;
    }
    auto session = std::make_unique<Session>(name, runtime);
    session->bus_ = std::make_unique<PrivateDBus>();
    if (!session->bus_->isRunning()) {
        ADD_FAILURE() << "the session bus of the " << name.toStdString()
                      << " session did not start: " << session->bus_->error().toStdString();
        return nullptr;
    }
    busesStarted_.push_back(session.get());
    sessions_.push_back(std::move(session));
    return sessions_.back().get();
}

QProcessEnvironment LabTest::appEnvironment() const { return appEnvironment(*sessions_.front()); }

QProcessEnvironment LabTest::appEnvironment(const Session &session) const
{
    QProcessEnvironment env = appEnvironmentIn(home_);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.runtimeDir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        session.bus() ? session.bus()->address() : QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

std::unique_ptr<NetworkLab::Process> LabTest::launch(const QStringList &arguments) { return launch(session(), arguments); }

std::unique_ptr<NetworkLab::Process> LabTest::launch(const Session &session, const QStringList &arguments)
{
    auto process = lab().start(appHost(), QStringLiteral(TESMAR_EXECUTABLE), arguments, appEnvironment(session));
    if (!process)
        ADD_FAILURE() << "tesmar " << arguments.join(QLatin1Char(' ')).toStdString() << " did not start";
    return process;
}

bool LabTest::startApp(const QStringList &arguments) { return startApp(session(), arguments); }

bool LabTest::startApp(Session &session, const QStringList &arguments)
{
    session.app_ = launch(session, arguments);
    return session.app_ != nullptr;
}

bool LabTest::appsRun() const
{
    bool started = false;
    for (const auto &session : sessions_) {
        if (!session->app_)
            continue;
        if (session->app_->isRunning())
            return true;
        started = true;
    }
    return !started;
}

bool LabTest::pollFor(const std::function<bool()> &done, double seconds, int periodMs)
{
    const double deadline = secondsNow() + seconds;
    while (!done()) {
        if (secondsNow() > deadline || !appsRun())
            return done();
        QThread::msleep(static_cast<unsigned long>(periodMs));
    }
    return true;
}

void LabTest::holdFor(double seconds)
{
    const double until = secondsNow() + seconds;
    pollFor([&] { return secondsNow() >= until; }, seconds + 1);
}

} // namespace tesmar::test
