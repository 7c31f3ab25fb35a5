#pragma once

#include <optional>

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace tesmar::test {

// A listener on a local socket held by a child process that runs as another user: what the
// instance socket of another user's Tesmar looks like to this one. The socket is bound at `path`
// by this process (so it can be put in any folder), then the child takes the other user's ids and
// listens, so the kernel reports that user as the listener (SO_PEERCRED). Every connection is
// answered at once with a forged answer line, as a hostile listener would, and what each one sent
// is reported when it ends. Changing user needs root.
class ForeignListener {
public:
    // The forged answer every connection gets.
    static constexpr const char *forgedAnswer = "{\"ok\":true,\"answered\":true,\"value\":\"forged\"}\n";

    ForeignListener(const QString &path, uid_t uid);
    ~ForeignListener();
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    // Binds, and starts the child once it listens; false with `error` set when it could not.
    bool start(QString *error);

    // What the connections made so far sent, each in order of arrival, up to a connection of this
    // process's own that marks the end: so that "nothing arrived" is read from the listener, not
    // waited for. Nothing when the listener did not report in time.
    std::optional<QList<QByteArray>> connectionsSoFar(int timeoutMs = 30000);

    // nobody's user id.
    static uid_t otherUser();

private:
    std::optional<QByteArray> nextConnection(int timeoutMs);

    QString path_;
    uid_t uid_;
    pid_t child_ = -1;
    int reports_ = -1; // the child's reports: a 4-byte length, then what the connection sent
};

} // namespace tesmar::test
