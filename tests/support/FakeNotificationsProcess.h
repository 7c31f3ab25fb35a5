#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include <QJsonObject>
#include <QString>

class QProcess;

namespace tesmar::test {

// The fake notification server (tesmar-fake-notifications) as a process beside the real binary, on
// the session bus of the test's environment: every notification the binary posts is written to a
// file, one JSON object a line, which notifications() reads back.
class FakeNotificationsProcess {
public:
    struct Notification {
        QString summary;
        QString body;
        bool operator==(const Notification &) const = default;
        friend void PrintTo(const Notification &n, std::ostream *os)
        {
            *os << '"' << n.summary.toStdString() << "\" / \"" << n.body.toStdString() << '"';
        }
    };

    explicit FakeNotificationsProcess(QString file);
    ~FakeNotificationsProcess(); // stops the server
    FakeNotificationsProcess(const FakeNotificationsProcess &) = delete;
    FakeNotificationsProcess &operator=(const FakeNotificationsProcess &) = delete;

    // Starts the server and waits until it owns the notification name. False, with `error`, when
    // it did not come up within ten seconds.
    bool start(QString *error = nullptr);

    // What has been posted so far, oldest first.
    std::vector<Notification> notifications() const;
    // The same, every field the server was given (and the "id" it gave back) as one object each.
    std::vector<QJsonObject> records() const;
    const QString &file() const { return file_; }

private:
    QString file_;
    std::unique_ptr<QProcess> process_;
};

} // namespace tesmar::test
