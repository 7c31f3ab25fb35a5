#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "support/TestEnvironment.h"

namespace tesmar::test {

// What another user plants for a Tesmar run as root with that user's environment: in `dir`, a folder
// only root may enter ("secret") and beside it a link of the other user's (uid 1000) that leads to
// it ("theirs"). Only root can make it: ok() says whether it was made.
class AnotherUsersLink {
public:
    static constexpr uid_t user = 1000;

    explicit AnotherUsersLink(const ScratchDir &dir)
        : secret_(dir.file(QStringLiteral("secret"))), theirs_(dir.file(QStringLiteral("theirs")))
    {
        ok_ = ::geteuid() == 0 && QDir().mkpath(secret_) && ::chmod(QFile::encodeName(secret_).constData(), 0700) == 0
            && QFile::link(secret_, theirs_) && ::lchown(QFile::encodeName(theirs_).constData(), user, user) == 0;
    }

    bool ok() const { return ok_; }
    const QString &secret() const { return secret_; }
    const QString &theirs() const { return theirs_; }
    // Whether nothing was made in the folder the link leads to.
    bool secretIsEmpty() const
    {
        return QDir(secret_).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QString secret_;
    QString theirs_;
    bool ok_ = false;
};

} // namespace tesmar::test
