#include "Platform/Gui/UrlOpener.h"

#include <map>
#include <set>

#include <memory>
#include <optional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include "Platform/Gui/DesktopLauncher.h"

namespace tesmar {

namespace {

// Groups of a desktop-entry style file: group name → key → value. Comments, blank lines and
// localised keys are skipped; the first value of a key in a group wins.
using Groups = std::map<QString, std::map<QString, QString>>;

Groups readGroups(const QString &path)
{
    Groups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QString group;
    // Desktop files are small; anything larger is not one.
    const QList<QByteArray> lines = file.read(1024 * 1024).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.contains(QLatin1Char('[')))
            continue;
        groups[group].try_emplace(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const Groups &groups, const QString &group, const QString &key)
{
    const auto g = groups.find(group);
    if (g == groups.end())
        return {};
    const auto k = g->second.find(key);
    return k == g->second.end() ? QStringList() : k->second.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

struct DesktopFile {
    bool hidden = false;
    QStringList mimeTypes;
};

// Installed desktop files by desktop file ID (the path below applications/ with "/" as "-"); the
// first folder that has an ID wins.
std::map<QString, DesktopFile> installedApplications(const QStringList &dataDirs)
{
    std::map<QString, DesktopFile> index;
    for (const QString &dataDir : dataDirs) {
        const QDir applications(QDir(dataDir).filePath(QStringLiteral("applications")));
        if (!applications.exists())
            continue;
        QDirIterator it(applications.path(), {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = applications.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (index.count(id))
                continue;
            const Groups groups = readGroups(path);
            DesktopFile file;
            file.hidden = listValue(groups, QStringLiteral("Desktop Entry"), QStringLiteral("Hidden")).value(0) == QLatin1String("true");
            file.mimeTypes = listValue(groups, QStringLiteral("Desktop Entry"), QStringLiteral("MimeType"));
            index.emplace(id, std::move(file));
        }
    }
    return index;
}

// mimeapps.list files in order of precedence: per folder, the desktop-specific ones first.
QStringList associationFiles(const QStringList &configDirs, const QStringList &dataDirs)
{
    QStringList desktops;
    for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << name.toLower();
    QStringList folders = configDirs;
    for (const QString &dataDir : dataDirs)
        folders << QDir(dataDir).filePath(QStringLiteral("applications"));
    QStringList files;
    for (const QString &folder : folders) {
        for (const QString &desktop : desktops)
            files << QDir(folder).filePath(desktop + QStringLiteral("-mimeapps.list"));
        files << QDir(folder).filePath(QStringLiteral("mimeapps.list"));
    }
    return files;
}

} // namespace

UrlOpener::UrlOpener()
    : UrlOpener([](const QUrl &url, Done done) { DesktopLauncher::open(url, std::move(done)); },
          [](const QString &scheme) { return hasSchemeHandler(scheme); })
{
}

UrlOpener::UrlOpener(Open open, HasHandler hasHandler)
    : launch_([open = std::move(open)](const QUrl &url, Done done) {
          const bool opened = open && open(url);
          if (!opened)
              DesktopLauncher::log(QStringLiteral("%1 could not be handed to the desktop").arg(url.toDisplayString()));
          if (done)
              done(opened);
      }),
      hasHandler_(std::move(hasHandler))
{
}

UrlOpener::UrlOpener(Launch launch, HasHandler hasHandler) : launch_(std::move(launch)), hasHandler_(std::move(hasHandler)) {}

bool UrlOpener::open(const QUrl &url, Done done) const
{
    const auto refuse = [&done] {
        if (done)
            done(false);
        return false;
    };
    if (!url.isValid() || url.scheme().isEmpty())
        return refuse();
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // The browser is found by more than associations ($BROWSER, the desktop's own setting); for
    // any other scheme an unregistered one would only make the launcher fail out of sight.
    if (!web && hasHandler_ && !hasHandler_(scheme)) {
        DesktopLauncher::log(QStringLiteral("No application is set to open %1:// addresses; %2 was not opened").arg(scheme, url.toDisplayString()));
        return refuse();
    }
    if (!launch_)
        return refuse();
    // A launcher that answers at once says whether it handed the address over.
    auto answered = std::make_shared<std::optional<bool>>();
    launch_(url, [answered, done = std::move(done)](bool opened) {
        *answered = opened;
        if (done)
            done(opened);
    });
    return answered->value_or(true);
}

bool UrlOpener::hasSchemeHandler(const QString &scheme, const QStringList &configDirs, const QStringList &dataDirs)
{
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    const std::map<QString, DesktopFile> installed = installedApplications(dataDirs);
    const auto usable = [&installed](const QString &id) {
        const auto it = installed.find(id);
        return it != installed.end() && !it->second.hidden;
    };

    std::set<QString> removed;
    for (const QString &path : associationFiles(configDirs, dataDirs)) {
        if (!QFile::exists(path))
            continue;
        const Groups groups = readGroups(path);
        for (const QString &group : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")}) {
            for (const QString &id : listValue(groups, group, mimeType)) {
                if (!removed.count(id) && usable(id))
                    return true;
            }
        }
        for (const QString &id : listValue(groups, QStringLiteral("Removed Associations"), mimeType))
            removed.insert(id);
    }
    for (const auto &[id, file] : installed) {
        if (!file.hidden && file.mimeTypes.contains(mimeType) && !removed.count(id))
            return true;
    }
    return false;
}

bool UrlOpener::hasSchemeHandler(const QString &scheme)
{
    return hasSchemeHandler(scheme, QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

} // namespace tesmar
