#include "Platform/Gui/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QTextStream>

#include "Platform/Gui/DesktopLauncher.h"

namespace tesmar {

namespace {

void openFolderOf(const QString &filePath, const FileRevealer::LaunchUrl &openFolder, const FileRevealer::Done &done)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    const auto finish = [done](bool shown) {
        if (!shown)
            QTextStream(stdout) << "[Export] The folder of the export could not be opened" << Qt::endl;
        if (done)
            done(shown);
    };
    if (!openFolder) {
        finish(false);
        return;
    }
    openFolder(folder, finish);
}

} // namespace

FileRevealer::FileRevealer()
    : FileRevealer(QDBusConnection::sessionBus(), LaunchUrl([](const QUrl &url, Done done) { DesktopLauncher::open(url, std::move(done)); }))
{
}

FileRevealer::FileRevealer(QDBusConnection bus, OpenUrl openFolder)
    : FileRevealer(std::move(bus), LaunchUrl([openFolder = std::move(openFolder)](const QUrl &url, Done done) {
          const bool shown = openFolder && openFolder(url);
          if (done)
              done(shown);
      }))
{
}

FileRevealer::FileRevealer(QDBusConnection bus, LaunchUrl openFolder) : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FileRevealer::reveal(const QString &filePath, Done done) const
{
    if (filePath.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    if (!bus_.isConnected()) {
        openFolderOf(filePath, openFolder_, done);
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
            if (!finished->isError()) {
                if (done)
                    done(true);
                return;
            }
            openFolderOf(filePath, openFolder, done);
        });
}

} // namespace tesmar
