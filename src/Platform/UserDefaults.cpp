#include "Platform/UserDefaults.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include "Platform/AppPaths.h"

namespace tesmar {

namespace {

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The file holds the probe targets and the networks seen: neither it nor its folder is for others.
void prepareFile(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A folder made here, and Tesmar's own folder of the standard file, are the user's alone; a
    // folder given for another file is left as it is.
    if (!QFileInfo::exists(folder) || path == UserDefaults::standardFilePath()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        AppPaths::ensurePrivateDirectory(folder);
    }
    if (!info.exists()) {
        // Create it owner-only first: later atomic rewrites keep the existing file's permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    QFile::setPermissions(path, ownerOnly);
}

// An existing file that others may read (made by an older version, or copied in) is tightened when
// it is first read.
void tightenIfShared(const QString &path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return;
    if (::chmod(native.constData(), S_IRUSR | S_IWUSR) == 0)
        QTextStream(stdout) << "[Settings] " << path << " could be read by other users; now only you can" << Qt::endl;
}

} // namespace

UserDefaults::UserDefaults() : path_(standardFilePath()) {}

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) {}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tesmar/Tesmar.conf");
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

bool UserDefaults::setData(const QString &key, const QByteArray &bytes) { return setValue(key, QVariant(bytes)); }

QVariant UserDefaults::value(const QString &key) const
{
    if (!QFileInfo::exists(path_))
        return {};
    tightenIfShared(path_);
    QSettings settings(path_, QSettings::IniFormat);
    return settings.value(key);
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    prepareFile(path_);
    {
        QSettings settings(path_, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QTextStream(stdout) << "[Settings] Could not write " << path_ << Qt::endl;
            return false;
        }
    }
    return finishWrite();
}

bool UserDefaults::contains(const QString &key) const
{
    if (!QFileInfo::exists(path_))
        return false;
    tightenIfShared(path_);
    QSettings settings(path_, QSettings::IniFormat);
    return settings.contains(key);
}

void UserDefaults::remove(const QString &key)
{
    if (!QFileInfo::exists(path_))
        return;
    {
        QSettings settings(path_, QSettings::IniFormat);
        settings.remove(key);
        settings.sync();
    }
    finishWrite();
    emit UserDefaultsRemovals::instance().removed(path_, key);
}

UserDefaultsRemovals &UserDefaultsRemovals::instance()
{
    // Never destroyed: removals may come from any thread until the process ends.
    static auto *removals = new UserDefaultsRemovals;
    return *removals;
}

bool UserDefaults::finishWrite() const { return QFile::setPermissions(path_, ownerOnly); }

} // namespace tesmar
