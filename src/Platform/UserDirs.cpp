#include "Platform/UserDirs.h"

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>

namespace tesmar::UserDirs {

namespace {

constexpr qsizetype kMaxFileBytes = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of one line "XDG_<key>_DIR=\"...\"", or nothing when the line does not set the key or
// its value is not a plain path.
std::optional<QString> lineValue(const QByteArray &line, const QByteArray &key, const QString &home)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && isBlank(line[i]))
        ++i;
    const QByteArray name = "XDG_" + key + "_DIR";
    if (line.mid(i, name.size()) != name)
        return std::nullopt;
    i += name.size();
    while (i < n && isBlank(line[i]))
        ++i;
    if (i >= n || line[i] != '=')
        return std::nullopt;
    ++i;
    while (i < n && isBlank(line[i]))
        ++i;
    if (i >= n || line[i] != '"')
        return std::nullopt;
    ++i;

    bool relative = false;
    if (line.mid(i, 6) == "$HOME/") {
        relative = true;
        i += 6;
    } else if (line.mid(i, 6) == "$HOME\"") {
        relative = true;
        i += 5;
    } else if (i >= n || line[i] != '/') {
        return std::nullopt;
    }

    QByteArray value;
    bool closed = false;
    for (; i < n; ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        // Unquoted, a shell would expand these; the folder is taken literally or not at all.
        if (c == '$' || c == '`')
            return std::nullopt;
        if (c == '\\') {
            if (++i >= n)
                return std::nullopt;
            c = line[i];
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        value += c;
    }
    if (!closed)
        return std::nullopt;
    for (const QByteArray &part : value.split('/')) {
        if (part == "..")
            return std::nullopt;
    }
    const QString path = QFile::decodeName(value);
    if (!relative)
        return path;
    if (home.isEmpty())
        return std::nullopt;
    return path.isEmpty() ? home : home + QLatin1Char('/') + path;
}

} // namespace

std::optional<QString> folderFrom(const QByteArray &text, const QByteArray &key, const QString &home)
{
    std::optional<QString> found;
    for (const QByteArray &line : text.split('\n')) {
        if (std::optional<QString> value = lineValue(line, key, home))
            found = std::move(value);
    }
    return found;
}

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QFile::decodeName(home);
    struct passwd entry {};
    struct passwd *result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir
        && result->pw_dir[0] == '/')
        return QFile::decodeName(result->pw_dir);
    return {};
}

QString documentsFolder()
{
    const QString home = homeFolder();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        const QByteArray path = QFile::encodeName(config + QStringLiteral("/user-dirs.dirs"));
        // Non-blocking, so a FIFO put there cannot hold Tesmar; only a regular file is read.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            struct stat st {};
            QByteArray text;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                text.resize(kMaxFileBytes);
                qsizetype filled = 0;
                while (filled < kMaxFileBytes) {
                    const ssize_t got = ::read(fd, text.data() + filled, static_cast<size_t>(kMaxFileBytes - filled));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0)
                        break;
                    filled += got;
                }
                text.truncate(filled);
            }
            ::close(fd);
            if (std::optional<QString> documents = folderFrom(text, "DOCUMENTS", home))
                return *documents;
        }
    }
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/Documents");
}

} // namespace tesmar::UserDirs
