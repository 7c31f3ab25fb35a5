// Handing an address to the desktop's opener and learning whether an application took it, with
// made-up openers in a scratch folder standing in for xdg-open.
#include <gtest/gtest.h>

#include <optional>

#include <QFile>
#include <QUrl>

#include "Platform/Gui/DesktopLauncher.h"
#include "Platform/Gui/FileRevealer.h"
#include "Platform/Gui/UrlOpener.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

// An executable shell script named `name` in `dir` (the opener under test; it writes its arguments
// to args.txt beside it).
QString writeOpener(const test::ScratchDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args.txt\"\n" + body + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

struct OpenerCase {
    const char *name;
    QByteArray body; // what the opener does after noting its arguments
    bool opened;
    // How long an opener still running counts as having opened the address. Openers that end by
    // themselves get far longer than they take on a loaded machine, so that their end decides.
    int settleMs = 60'000;
};

void PrintTo(const OpenerCase &c, std::ostream *os) { *os << c.name; }

const OpenerCase openerCases[] = {
    {"anApplicationTookIt", "exit 0", true},
    {"noApplicationForTheAddress", "echo 'xdg-open: no method available for opening' >&2; exit 3", false},
    {"theApplicationFailedToOpenIt", "exit 4", false},
    {"theOpenerCrashed", "kill -SEGV $$", false},
    // A terminal or a browser started afresh keeps xdg-open waiting until it closes.
    {"anApplicationKeepsTheOpenerWaiting", "exec sleep 30", true, 300},
};

class DesktopOpener : public testing::TestWithParam<OpenerCase> {};

TEST_P(DesktopOpener, TellsWhetherAnApplicationOpenedTheAddress)
{
    test::ScratchDir dir;
    DesktopLauncher::Options options;
    options.program = writeOpener(dir, QStringLiteral("xdg-open"), GetParam().body);
    ASSERT_FALSE(options.program.isEmpty());
    options.settleMs = GetParam().settleMs;
    options.fallback = [](const QUrl &) -> bool {
        ADD_FAILURE() << "the fallback is for a desktop without an opener";
        return true;
    };
    std::optional<bool> opened;
    int answers = 0;
    // An address with characters a shell would act on reaches the opener as one argument.
    const QUrl url(QStringLiteral("http://192.168.1.20/a b;touch $HOME/x"));
    DesktopLauncher::open(
        url,
        [&](bool ok) {
            opened = ok;
            ++answers;
        },
        options);
    EXPECT_FALSE(opened.has_value()) << "the answer comes from the event loop";
    ASSERT_TRUE(test::waitUntil([&] { return opened.has_value(); }, 90'000));
    EXPECT_EQ(*opened, GetParam().opened);
    test::spin(50);
    EXPECT_EQ(answers, 1);

    // An opener still running may not have noted its arguments yet when it is taken as opened.
    const QByteArray expected = "1\n" + url.toString(QUrl::FullyEncoded).toUtf8() + "\n";
    QByteArray noted;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QFile args(dir.file(QStringLiteral("args.txt")));
            noted = args.open(QIODevice::ReadOnly) ? args.readAll() : QByteArray();
            return noted == expected;
        },
        10'000))
        << noted.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Openers, DesktopOpener, testing::ValuesIn(openerCases),
    [](const testing::TestParamInfo<OpenerCase> &info) { return std::string(info.param.name); });

TEST(DesktopLauncher, WithoutAnOpenerTheDesktopServicesAnswer)
{
    test::ScratchDir dir;
    {
        DesktopLauncher::Options options;
        options.program = dir.file(QStringLiteral("no-such-opener"));
        std::optional<bool> opened;
        DesktopLauncher::open(QUrl(QStringLiteral("ssh://192.168.1.20")), [&](bool ok) { opened = ok; }, options);
        ASSERT_TRUE(test::waitUntil([&] { return opened.has_value(); }, 10'000));
        EXPECT_FALSE(*opened) << "an opener that does not start opened nothing";
    }
    // None on PATH at all: QDesktopServices (here its stand-in) answers.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    for (const bool answer : {true, false}) {
        DesktopLauncher::Options options;
        options.fallback = [answer](const QUrl &) { return answer; };
        std::optional<bool> opened;
        DesktopLauncher::open(QUrl(QStringLiteral("https://192.168.1.20")), [&](bool ok) { opened = ok; }, options);
        ASSERT_TRUE(test::waitUntil([&] { return opened.has_value(); }, 10'000));
        EXPECT_EQ(*opened, answer);
    }
    qputenv("PATH", path);
}

// The folder of an export, when no file manager answers on the bus: the opener on PATH decides
// what the sheet is told.
TEST(DesktopLauncher, AFolderNoApplicationOpensIsReportedToTheRevealer)
{
    test::ScratchDir dir;
    ASSERT_FALSE(writeOpener(dir, QStringLiteral("xdg-open"), "exit 3").isEmpty());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ':' + path);
    std::optional<bool> shown;
    FileRevealer(QDBusConnection(QStringLiteral("never-connected")),
        FileRevealer::LaunchUrl([](const QUrl &url, FileRevealer::Done done) { DesktopLauncher::open(url, std::move(done)); }))
        .reveal(QStringLiteral("/tmp/exports/a.csv"), [&](bool s) { shown = s; });
    ASSERT_TRUE(test::waitUntil([&] { return shown.has_value(); }, 10'000));
    EXPECT_FALSE(*shown);
    QFile args(dir.file(QStringLiteral("args.txt")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), "1\nfile:///tmp/exports\n");

    // The same opener behind an address: refused after the desktop's answer, not at once.
    std::optional<bool> opened;
    EXPECT_TRUE(UrlOpener().open(QUrl(QStringLiteral("https://192.168.1.20")), [&](bool ok) { opened = ok; }));
    ASSERT_TRUE(test::waitUntil([&] { return opened.has_value(); }, 10'000));
    EXPECT_FALSE(*opened);
    qputenv("PATH", path);
}

} // namespace
} // namespace tesmar
