// Showing an exported file: the file manager over D-Bus when one answers, else its folder. On a
// private bus that the test starts, with a small file manager of its own.
#include <gtest/gtest.h>

#include <optional>

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "Platform/Gui/FileRevealer.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shownUris;
    QString startupId;
    int calls = 0;

    bool registerOn(QDBusConnection bus)
    {
        return bus.registerVirtualObject(QString::fromLatin1(FileRevealer::path), this)
            && bus.registerService(QString::fromLatin1(FileRevealer::service));
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &connection) override
    {
        if (m.interface() != QLatin1String(FileRevealer::interface) || m.member() != QLatin1String("ShowItems"))
            return false;
        ++calls;
        const QVariantList args = m.arguments();
        if (args.size() == 2) {
            shownUris = args[0].toStringList();
            startupId = args[1].toString();
        }
        QDBusConnection(connection).send(m.createReply());
        return true;
    }
};

TEST(FileRevealer, AsksTheFileManagerToSelectTheFile)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    FakeFileManager manager;
    ASSERT_TRUE(manager.registerOn(bus.connect(QStringLiteral("file-manager"))));

    std::vector<QUrl> opened;
    const FileRevealer revealer(bus.connect(QStringLiteral("app")), [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    std::optional<bool> shown;
    revealer.reveal(QStringLiteral("/run/user/0/tesmar/tesmar report #1.md"), [&](bool s) { shown = s; });
    ASSERT_TRUE(test::waitUntil([&] { return manager.calls == 1; }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return shown.has_value(); }, 5000));
    EXPECT_TRUE(*shown);
    EXPECT_EQ(manager.shownUris, QStringList{QStringLiteral("file:///run/user/0/tesmar/tesmar%20report%20%231.md")});
    EXPECT_EQ(manager.startupId, QString());
    test::spin(50);
    EXPECT_TRUE(opened.empty());
}

TEST(FileRevealer, OpensTheFolderWhenNoFileManagerAnswers)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    std::vector<QUrl> opened;
    const FileRevealer revealer(bus.connect(QStringLiteral("app")), [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    revealer.reveal(QStringLiteral("/tmp/exports/tesmar_export_2024-01-01_120000.json"));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/exports"))});

    // Without any bus connection the folder opens at once.
    opened.clear();
    const FileRevealer offline(QDBusConnection(QStringLiteral("never-connected")), [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    offline.reveal(QStringLiteral("/tmp/exports/a.csv"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/exports"))});
}

// No file manager on the bus and nothing that opens folders (a bare session): the caller learns
// that the user saw nothing, so it can say where the file is instead.
TEST(FileRevealer, TellsWhenNothingShowedTheFile)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    testing::internal::CaptureStdout();
    std::optional<bool> shown;
    const FileRevealer bare(bus.connect(QStringLiteral("app")), [](const QUrl &) { return false; });
    bare.reveal(QStringLiteral("/tmp/exports/a.json"), [&](bool s) { shown = s; });
    ASSERT_TRUE(test::waitUntil([&] { return shown.has_value(); }, 10000));
    EXPECT_FALSE(*shown);

    shown.reset();
    const FileRevealer offline(QDBusConnection(QStringLiteral("never-connected")), [](const QUrl &) { return false; });
    offline.reveal(QStringLiteral("/tmp/exports/a.json"), [&](bool s) { shown = s; });
    EXPECT_EQ(shown, false);
    const FileRevealer opens(QDBusConnection(QStringLiteral("never-connected")), [](const QUrl &) { return true; });
    opens.reveal(QStringLiteral("/tmp/exports/a.json"), [&](bool s) { shown = s; });
    EXPECT_EQ(shown, true);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Export] The folder of the export could not be opened"), std::string::npos);
}

} // namespace
} // namespace tesmar
