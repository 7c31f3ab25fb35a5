#include "support/FakeNotificationsProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace tesmar::test {

FakeNotificationsProcess::FakeNotificationsProcess(QString file) : file_(std::move(file)) {}

FakeNotificationsProcess::~FakeNotificationsProcess()
{
    if (!process_)
        return;
    process_->terminate();
    if (!process_->waitForFinished(3000))
        process_->kill();
    process_->waitForFinished(3000);
}

bool FakeNotificationsProcess::start(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why + QStringLiteral(": ") + QString::fromUtf8(process_->readAll());
        return false;
    };
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QStringLiteral(TESMAR_FAKE_NOTIFICATIONS_PATH), {file_});
    if (!process_->waitForStarted(10000))
        return fail(QStringLiteral("the notification server did not start"));
    // It says "ready" once it owns its name on the bus.
    const QDeadlineTimer deadline(10000);
    while (!process_->canReadLine()) {
        if (deadline.hasExpired() || process_->state() != QProcess::Running)
            return fail(QStringLiteral("the notification server did not get ready"));
        process_->waitForReadyRead(100);
    }
    if (!process_->readLine().startsWith("ready"))
        return fail(QStringLiteral("the notification server failed"));
    return true;
}

std::vector<QJsonObject> FakeNotificationsProcess::records() const
{
    std::vector<QJsonObject> out;
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            out.push_back(o);
    }
    return out;
}

std::vector<FakeNotificationsProcess::Notification> FakeNotificationsProcess::notifications() const
{
    std::vector<Notification> out;
    for (const QJsonObject &o : records())
        out.push_back({o.value(QStringLiteral("summary")).toString(), o.value(QStringLiteral("body")).toString()});
    return out;
}

} // namespace tesmar::test
