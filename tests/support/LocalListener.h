#pragma once

#include <QString>

namespace tesmar::test {

// A local (AF_UNIX) stream socket of this process's own, bound at a path: what a test puts in the
// place of another program's socket. Listening, it stands for a listener that never accepts (a
// compositor's socket, a Tesmar that never answers): a connection made to it waits in its queue,
// where the test finds it. Only bound, it is the file a dead program left behind, or a socket that
// a child process goes on to listen on.
class LocalListener {
public:
    enum class Mode { listening, boundOnly };

    explicit LocalListener(const QString &path, Mode mode = Mode::listening);
    ~LocalListener();
    LocalListener(const LocalListener &) = delete;
    LocalListener &operator=(const LocalListener &) = delete;

    // Whether it is bound (and listens, when asked to); why not otherwise.
    bool ok() const { return error_.isEmpty(); }
    const QString &error() const { return error_; }
    int descriptor() const { return fd_; }

    // Closes the socket; its file stays where it was bound.
    void close();

    // How many connections were made to it and wait to be taken; takes and closes them.
    int takeWaitingConnections();

private:
    int fd_ = -1;
    QString error_;
};

// A connection of this process's own to the local socket at `path`; -1 when none is made.
int connectToLocalSocket(const QString &path);

} // namespace tesmar::test
