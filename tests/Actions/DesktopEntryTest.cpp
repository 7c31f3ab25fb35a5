// The launcher entry: valid for the desktop's tools, and offering exactly the five shortcuts, each
// running its action.

#include <gtest/gtest.h>

#include <map>

#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "Actions/ActionRegistry.h"

namespace tesmar::test {
namespace {

const QString entryPath = QStringLiteral(TESMAR_SOURCE_DIR "/packaging/tesmar.desktop");

TEST(DesktopEntry, PassesDesktopFileValidate)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/deps installs it)";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(validator, {entryPath});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    EXPECT_TRUE(p.readAll().trimmed().isEmpty()); // no warnings either
}

TEST(DesktopEntry, OffersTheFiveShortcutsAsActions)
{
    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // group -> key -> value
    std::map<QString, std::map<QString, QString>> groups;
    QString group;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            group = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            groups[group][line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
    const QStringList listed = groups[QStringLiteral("Desktop Entry")][QStringLiteral("Actions")].split(
        QLatin1Char(';'), Qt::SkipEmptyParts);

    QStringList shortcuts;
    for (const ActionDefinition &action : ActionRegistry::actions())
        if (action.hasShortcut())
            shortcuts << action.method;
    ASSERT_EQ(shortcuts.size(), 5);
    ASSERT_EQ(listed.size(), 5);

    for (qsizetype i = 0; i < listed.size(); ++i) {
        const auto &entry = groups[QStringLiteral("Desktop Action ") + listed[i]];
        const QStringList exec = entry.at(QStringLiteral("Exec")).split(QLatin1Char(' '));
        ASSERT_GE(exec.size(), 4) << listed[i].toStdString();
        EXPECT_EQ(exec[0], QStringLiteral("tesmar"));
        EXPECT_EQ(exec[1], QStringLiteral("--action"));
        // The launcher's actions tell their answers as notifications: nobody reads their output.
        EXPECT_EQ(exec.back(), QStringLiteral("--notify")) << listed[i].toStdString();
        QString error;
        const auto call = ActionRegistry::callFromText(exec[2], exec.mid(3, exec.size() - 4), &error);
        ASSERT_TRUE(call) << error.toStdString();
        const ActionDefinition *action = ActionRegistry::find(call->method);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->method, shortcuts[i]) << "in the order of the shortcuts";
        EXPECT_EQ(entry.at(QStringLiteral("Name")), action->shortTitle);
        // The entry runs what the shortcut's first phrase runs.
        EXPECT_EQ(*call, action->phrases.front().call) << listed[i].toStdString();
    }
}

TEST(ActionRegistry, CommandLinesBecomeCalls)
{
    struct Case {
        QString method;
        QStringList arguments;
        std::optional<ActionCall> call;
    };
    const std::vector<Case> cases{
        {QStringLiteral("ExportReport"), {}, ActionCall{QStringLiteral("ExportReport"), {QStringLiteral("Summary")}}},
        {QStringLiteral("ExportReport"), {QStringLiteral("ISP Complaint")},
            ActionCall{QStringLiteral("ExportReport"), {QStringLiteral("ISP Complaint")}}},
        {QStringLiteral("ExportReport"), {QStringLiteral("isp complaint")}, std::nullopt},
        {QStringLiteral("GetRecentEvents"), {}, ActionCall{QStringLiteral("GetRecentEvents"), {5}}},
        {QStringLiteral("GetRecentEvents"), {QStringLiteral("12")}, ActionCall{QStringLiteral("GetRecentEvents"), {12}}},
        {QStringLiteral("GetRecentEvents"), {QStringLiteral("lots")}, std::nullopt},
        {QStringLiteral("GetRecentEvents"), {QStringLiteral("1000")}, std::nullopt},
        {QStringLiteral("SetMonitoring"), {QStringLiteral("off")}, ActionCall{QStringLiteral("SetMonitoring"), {false}}},
        {QStringLiteral("SetMonitoring"), {}, std::nullopt}, // the state to set has no default
        {QStringLiteral("ToggleMonitoring"), {}, ActionCall{QStringLiteral("ToggleMonitoring"), {}}},
        {QStringLiteral("ToggleMonitoring"), {QStringLiteral("true")}, std::nullopt},
        {QStringLiteral("RunTraceroute"), {QStringLiteral("router.lan")},
            ActionCall{QStringLiteral("RunTraceroute"), {QStringLiteral("router.lan")}}},
        {QStringLiteral("RunTraceroute"), {QStringLiteral("; rm -rf /")}, std::nullopt},
        {QStringLiteral("ListActions"), {}, std::nullopt}, // an answer for scripts, not an action
        {QStringLiteral("Shutdown"), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        QString error;
        const auto call = ActionRegistry::callFromText(c.method, c.arguments, &error);
        EXPECT_EQ(call, c.call) << c.method.toStdString() << " " << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(error.isEmpty(), c.call.has_value()) << error.toStdString();
    }
}

// What another launch or the desktop hands over: the parameters as they arrive over the bus or the
// instance's socket (JSON numbers are doubles).
TEST(ActionRegistry, HandedOverValuesBecomeCalls)
{
    struct Case {
        QString method;
        QVariantList values;
        std::optional<ActionCall> call;
    };
    const std::vector<Case> cases{
        {QStringLiteral("SetMonitoring"), {false}, ActionCall{QStringLiteral("SetMonitoring"), {false}}},
        {QStringLiteral("GetRecentEvents"), {12.0}, ActionCall{QStringLiteral("GetRecentEvents"), {12}}},
        {QStringLiteral("GetRecentEvents"), {12.5}, std::nullopt},
        {QStringLiteral("GetRecentEvents"), {0}, std::nullopt},
        {QStringLiteral("ExportReport"), {}, ActionCall{QStringLiteral("ExportReport"), {QStringLiteral("Summary")}}},
        {QStringLiteral("ExportReport"), {QVariant::fromValue(QDBusVariant(QStringLiteral("IT Support")))},
            ActionCall{QStringLiteral("ExportReport"), {QStringLiteral("IT Support")}}},
        {QStringLiteral("ExportReport"), {QVariantList{QStringLiteral("Summary")}}, std::nullopt},
        {QStringLiteral("RunSpeedTest"), {}, ActionCall{QStringLiteral("RunSpeedTest"), {}}},
    };
    for (const Case &c : cases) {
        QString error;
        const auto call = ActionRegistry::callFromValues(c.method, c.values, &error);
        EXPECT_EQ(call, c.call) << c.method.toStdString() << " " << QVariant(c.values).toString().toStdString();
        EXPECT_EQ(error.isEmpty(), c.call.has_value()) << error.toStdString();
    }
    EXPECT_EQ(ActionRegistry::methods(),
        (QStringList{QStringLiteral("RunSpeedTest"), QStringLiteral("GetNetworkStatus"), QStringLiteral("ExportReport"),
            QStringLiteral("ToggleMonitoring"), QStringLiteral("SetMonitoring"), QStringLiteral("OpenDashboard"),
            QStringLiteral("RunTraceroute"), QStringLiteral("GetRecentEvents")}));
}

} // namespace
} // namespace tesmar::test
