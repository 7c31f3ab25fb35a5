#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

namespace tesmar {

namespace {

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void prepareFile(const QString &path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    if (!info.exists()) {
        // Create it owner-only first: later atomic rewrites keep the existing file's permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    QFile::setPermissions(path, ownerOnly);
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
}

bool UserDefaults::finishWrite() const { return QFile::setPermissions(path_, ownerOnly); }

} // namespace tesmar
