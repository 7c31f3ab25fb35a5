#include "Platform/Gui/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTextStream>

namespace tesmar {

namespace {

bool openFolderOf(const QString &filePath, const FileRevealer::OpenUrl &openFolder)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    if (openFolder && openFolder(folder))
        return true;
    QTextStream(stdout) << "[Export] The folder of the export could not be opened" << Qt::endl;
    return false;
}

} // namespace

FileRevealer::FileRevealer() : FileRevealer(QDBusConnection::sessionBus(), &QDesktopServices::openUrl) {}

FileRevealer::FileRevealer(QDBusConnection bus, OpenUrl openFolder) : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FileRevealer::reveal(const QString &filePath, Done done) const
{
    if (filePath.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    if (!bus_.isConnected()) {
        const bool shown = openFolderOf(filePath, openFolder_);
        if (done)
            done(shown);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [filePath, openFolder = openFolder_, done = std::move(done)](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const bool shown = !finished->isError() || openFolderOf(filePath, openFolder);
            if (done)
                done(shown);
        });
}

} // namespace tesmar
