#include "Platform/PrivateFile.h"

#include <QSaveFile>

namespace tesmar::PrivateFile {

std::optional<QString> write(const QString &path, const QByteArray &data)
{
    if (path.isEmpty())
        return QStringLiteral("No file name");
    QSaveFile file(path);
    // Never fall back to writing the target in place: a failed write must leave it untouched.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace tesmar::PrivateFile
