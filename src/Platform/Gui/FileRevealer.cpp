#include "Platform/Gui/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTextStream>

namespace tesmar {

namespace {

void openFolderOf(const QString &filePath, const FileRevealer::OpenUrl &openFolder)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    if (!openFolder || !openFolder(folder))
        QTextStream(stdout) << "[Export] The folder of the export could not be opened" << Qt::endl;
}

} // namespace

FileRevealer::FileRevealer() : FileRevealer(QDBusConnection::sessionBus(), &QDesktopServices::openUrl) {}

FileRevealer::FileRevealer(QDBusConnection bus, OpenUrl openFolder) : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FileRevealer::reveal(const QString &filePath) const
{
    if (filePath.isEmpty())
        return;
    if (!bus_.isConnected()) {
        openFolderOf(filePath, openFolder_);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [filePath, openFolder = openFolder_](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            if (finished->isError())
                openFolderOf(filePath, openFolder);
        });
}

} // namespace tesmar
