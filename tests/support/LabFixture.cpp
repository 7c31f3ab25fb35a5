#include "support/LabFixture.h"

#include <chrono>
#include <cstdio>

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QThread>

#include "Actions/ActionService.h"
#include "Platform/UserDefaults.h"

namespace tesmar::test {

LabTest::LabTest() = default;
LabTest::~LabTest() = default;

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
    app_.reset();
    notifier_.reset();
}

void LabTest::describeFailure()
{
    if (app_)
        std::printf("--- tesmar output ---\n%s\n--- end ---\n", app_->output().constData());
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
            QStringList{QStringLiteral("dns"), gateway_.internetAddress, QStringLiteral("--silence-file"), dnsSilenceFile()}}) {
        auto server = lab().start(gateway_.internet, NetworkLab::labServer(), arguments);
        if (!server || !server->waitForOutput("ready")) {
            ADD_FAILURE() << "lab server " << arguments.join(QLatin1Char(' ')).toStdString()
                          << " did not start: " << (server ? server->output().toStdString() : std::string());
            return false;
        }
        servers_.push_back(std::move(server));
    }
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

bool LabTest::addAppHost() { return lab().addNamespace(appHost()); }

QString LabTest::configFile() const { return home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")); }

QString LabTest::storePath() const { return home_.file(QStringLiteral("data/Tesmar/metrics.db")); }

bool LabTest::saveSettings(const AppSettings &settings) const
{
    UserDefaults defaults(configFile());
    return settings.save(defaults);
}

bool LabTest::startBus(const QStringList &serviceDirectories)
{
    bus_ = std::make_unique<PrivateDBus>(serviceDirectories);
    if (!bus_->isRunning()) {
        ADD_FAILURE() << "the private session bus did not start: " << bus_->error().toStdString();
        return false;
    }
    return true;
}

QDBusConnection LabTest::busClient()
{
    if (!client_)
        client_ = bus_->connect(QStringLiteral("client"));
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

QProcessEnvironment LabTest::appEnvironment() const
{
    QProcessEnvironment env = appEnvironmentIn(home_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        bus_ ? bus_->address() : QStringLiteral("unix:path=") + home_.file(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

std::unique_ptr<NetworkLab::Process> LabTest::launch(const QStringList &arguments)
{
    auto process = lab().start(appHost(), QStringLiteral(TESMAR_EXECUTABLE), arguments, appEnvironment());
    if (!process)
        ADD_FAILURE() << "tesmar " << arguments.join(QLatin1Char(' ')).toStdString() << " did not start";
    return process;
}

bool LabTest::startApp(const QStringList &arguments)
{
    app_ = launch(arguments);
    return app_ != nullptr;
}

bool LabTest::pollFor(const std::function<bool()> &done, double seconds, int periodMs)
{
    const double deadline = secondsNow() + seconds;
    while (!done()) {
        if (secondsNow() > deadline || (app_ && !app_->isRunning()))
            return done();
        QThread::msleep(static_cast<unsigned long>(periodMs));
    }
    return true;
}

} // namespace tesmar::test
