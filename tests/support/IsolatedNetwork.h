#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/TestEnvironment.h"

namespace tesmar::test {

// Network isolation for tests that must not reach any real network: a fresh network namespace has
// only a loopback interface (down until brought up) and no routes, so nothing sent there can leave
// the machine. Both helpers need the right to create namespaces (root); without it they report so
// and the test skips.

// Runs `body` on a thread of its own that first moves into a new, empty network namespace (only
// that thread; the rest of the process stays where it is). False when the namespace could not be
// made; `body` then does not run.
bool runInEmptyNetworkNamespace(const std::function<void()> &body);

// True when name lookups of this process can only go out through its own network namespace: the
// hosts line of /etc/nsswitch.conf uses nothing but files, dns and myhostname, and no name-service
// cache daemon listens (nscd, systemd-resolved and Avahi answer from outside the namespace).
bool resolverStaysInNamespace();

// Runs one test of this program again in a child process inside new network and mount namespaces
// (`unshare --net --mount`), where it finds isolatedChild() true. The child mounts its own /sys (so
// /sys/class/net shows the namespace's interfaces) and brings its loopback up.
struct IsolatedRun {
    bool available = false; // namespaces could be made
    bool passed = false;
    bool skipped = false;
    QByteArray output;
};
IsolatedRun runTestIsolated(const QString &testFullName);

// True inside a child started by runTestIsolated (after preparing its namespaces).
bool isolatedChild();

// Inside a test body: in the parent, runs this test isolated and ends the test with the child's
// verdict (skipped when namespaces cannot be made); in the child, does nothing, so the rest of the
// body runs isolated.
#define TESMAR_RUN_TEST_ISOLATED()                                                                      \
    do {                                                                                                \
        if (!::tesmar::test::isolatedChild()) {                                                         \
            const ::tesmar::test::IsolatedRun isolatedRun_ =                                            \
                ::tesmar::test::runTestIsolated(::tesmar::test::currentTestFullName());                 \
            if (!isolatedRun_.available)                                                                \
                TESMAR_SKIP_WITHOUT_NAMESPACES("the isolated run could not make its namespaces");          \
            if (isolatedRun_.skipped)                                                                   \
                GTEST_SKIP() << isolatedRun_.output.toStdString();                                      \
            ASSERT_TRUE(isolatedRun_.passed) << isolatedRun_.output.toStdString();                      \
            return;                                                                                     \
        }                                                                                               \
    } while (false)

// "Suite.Name" of the running test.
QString currentTestFullName();

// Runs a shell-free command (program and arguments) and returns its exit code (-1 when it could not
// run). For `ip` inside an isolated child.
int runCommand(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// `ip` with `arguments` (split at spaces: "route add default via 10.9.0.1 dev tsm0") inside an
// isolated child: true when it succeeded, else false with a test failure naming its output.
bool ip(const QString &arguments);

} // namespace tesmar::test
