// The Diagnostics screen driven through its widgets against the real service, on loopback only:
// a trace and a port scan of 127.0.0.1, each keeping the host it measured; the report copied and
// exported to a temporary folder and to one where nothing can be written; a host that does not
// resolve (in an empty network namespace, so no query leaves the machine). Each state is also
// rendered, light and dark, into <build>/gallery/diagnostics-*.png for review by eye.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "Views/Components/Card.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ToolScreenHeader.h"
#include "Views/Components/ToolTabBar.h"
#include "Views/Diagnostics/DiagnosticsReportTabView.h"
#include "Views/Diagnostics/DiagnosticsWidgets.h"
#include "Views/Diagnostics/NetworkDiagnosticsView.h"
#include "Views/Diagnostics/PortScanTabView.h"
#include "Views/Diagnostics/RouteDiagramView.h"
#include "Views/Diagnostics/TracerouteTabView.h"
#include "State/AppState.h"
#include "Views/Dashboard/DashboardView.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/IsolatedNetwork.h"
#include "support/LoopbackSockets.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using test::LoopbackSocket;
using test::waitUntil;

// No resolver is asked for a name of a hop, and the report's network information is fixed.
NetworkDiagnosticsView::Options loopbackOptions(quint16 traceroutePort)
{
    NetworkDiagnosticsView::Options options;
    options.service.traceroutePort = traceroutePort;
    options.service.reverseLookup = [](const QString &address) -> std::optional<QString> {
        if (address == QStringLiteral("127.0.0.1"))
            return QStringLiteral("localhost");
        return std::nullopt;
    };
    options.service.networkInfo = [] {
        NetworkInfo info;
        info.interfaceName = QStringLiteral("eth0");
        info.localIP = QStringLiteral("10.231.1.2");
        info.gatewayIP = QStringLiteral("10.231.1.1");
        return std::optional<NetworkInfo>(info);
    };
    options.chooseFile = [](QWidget *, const QString &) { return QString(); };
    return options;
}

void typeInto(QLineEdit *field, const QString &text)
{
    field->selectAll();
    field->insert(text); // as typing does: emits textEdited
}

QStringList reportRows(const DiagnosticsReportTabView &report)
{
    QStringList rows;
    for (const ReportSectionModel &section : report.model().sections)
        for (const ReportRowModel &row : section.rows)
            rows << section.title + QStringLiteral(" / ") + row.label + QStringLiteral(": ") + row.value;
    return rows;
}

// `widget` (the screen, else the export sheet) in both appearances.
void renderGallery(QWidget &widget, const QString &state)
{
    const QString dir = QStringLiteral(TESMAR_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        test::spin(50);
        if (auto *screen = qobject_cast<NetworkDiagnosticsView *>(&widget))
            screen->refresh();
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image);
        const QString name = QStringLiteral("/diagnostics-%1-%2.png").arg(state, scheme == ColorScheme::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(dir + name));
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

class DiagnosticsScreen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(target_.ok()); }

    std::unique_ptr<NetworkDiagnosticsView> makeScreen(NetworkDiagnosticsView::Options options)
    {
        auto screen = std::make_unique<NetworkDiagnosticsView>(std::move(options));
        screen->resize(950, 900);
        screen->show();
        return screen;
    }

    LoopbackSocket target_{16};
};

TEST_F(DiagnosticsScreen, OpensOnTheTracerouteWithTheDefaultHostInBothFields)
{
    auto screen = makeScreen(loopbackOptions(target_.port()));
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Network Diagnostics"));
    EXPECT_EQ(screen->header()->subtitle(), QStringLiteral("Traceroute, port scanning & diagnostics"));
    ASSERT_EQ(screen->tabBar()->buttons().size(), 3u);
    QStringList labels;
    for (QAbstractButton *button : screen->tabBar()->buttons())
        labels << button->accessibleName();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Traceroute"), QStringLiteral("Port Scanner"), QStringLiteral("Report")}));
    EXPECT_EQ(screen->selectedTab(), DiagnosticsTab::traceroute);
    EXPECT_TRUE(screen->tracerouteTab()->isVisible());
    EXPECT_FALSE(screen->portScanTab()->isVisible());
    EXPECT_EQ(screen->tracerouteTab()->hostField()->text(), NetworkDiagnosticsView::defaultTargetHost());
    EXPECT_EQ(screen->portScanTab()->hostField()->text(), NetworkDiagnosticsView::defaultTargetHost());
    EXPECT_TRUE(screen->tracerouteTab()->traceButton()->isVisible());
    EXPECT_FALSE(screen->tracerouteTab()->resultsCard()->isVisible());
    // Nothing runs until asked.
    EXPECT_FALSE(screen->service().isRunningTraceroute());
    EXPECT_FALSE(screen->service().isRunningPortScan());
    renderGallery(*screen, QStringLiteral("traceroute-idle"));

    // One host for both tools; switching tools keeps it.
    typeInto(screen->portScanTab()->hostField(), QStringLiteral("nas.lan"));
    EXPECT_EQ(screen->tracerouteTab()->hostField()->text(), QStringLiteral("nas.lan"));
    screen->tabBar()->buttons()[2]->click();
    EXPECT_EQ(screen->selectedTab(), DiagnosticsTab::report);
    screen->tabBar()->buttons()[0]->click();
    EXPECT_EQ(screen->targetHost(), QStringLiteral("nas.lan"));

    // Export is offered on every tool before anything was measured.
    for (int i = 0; i < 3; ++i) {
        screen->tabBar()->buttons()[static_cast<size_t>(i)]->click();
        screen->exportButton()->click();
        ASSERT_NE(screen->exportSheet(), nullptr);
        EXPECT_TRUE(screen->exportSheet()->isVisible());
        screen->exportSheet()->cancelButton()->click();
        EXPECT_TRUE(waitUntil([&] { return screen->exportSheet() == nullptr; }));
    }
}

// The dashboard's standard tool factory shows this screen on the Diagnostics tab, edge to edge (it
// scrolls by itself), and drops it, service and all, when another tab is chosen.
TEST(DiagnosticsScreenInDashboard, LivesWhileItsTabIsChosen)
{
    test::AppStateFakes fakes;
    AppState state(fakes.dependencies());
    DashboardView view(state);
    view.selectTab(DashboardTab::diagnostics);
    auto *screen = qobject_cast<NetworkDiagnosticsView *>(view.currentScreen());
    ASSERT_NE(screen, nullptr);
    QPointer<NetworkDiagnosticsService> service = &screen->service();
    for (QWidget *up = screen->parentWidget(); up && up != &view; up = up->parentWidget())
        EXPECT_EQ(qobject_cast<QScrollArea *>(up), nullptr) << "hosted in a scrolling page";
    view.selectTab(DashboardTab::overview);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(service.isNull());
}

// The route keeps the host it was traced to, whatever the field holds afterwards.
TEST_F(DiagnosticsScreen, TheTraceShowsTheHostItMeasured)
{
    auto screen = makeScreen(loopbackOptions(target_.port()));
    TracerouteTabView &tab = *screen->tracerouteTab();
    typeInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    tab.traceButton()->click();
    EXPECT_TRUE(screen->service().isRunningTraceroute());
    screen->refresh();
    EXPECT_TRUE(tab.cancelButton()->isVisible());
    EXPECT_FALSE(tab.traceButton()->isVisible());
    EXPECT_TRUE(tab.progressRow()->isVisible());
    typeInto(tab.hostField(), QStringLiteral("elsewhere.example"));
    screen->refresh();
    EXPECT_TRUE(tab.progressLabel()->text().startsWith(QStringLiteral("Tracing route to 127.0.0.1... Hop ")));

    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningTraceroute(); }));
    screen->refresh();
    EXPECT_TRUE(tab.traceButton()->isVisible());
    EXPECT_FALSE(tab.progressRow()->isVisible());
    ASSERT_TRUE(tab.resultsCard()->isVisible());
    EXPECT_EQ(tab.routeTitle()->text(), QStringLiteral("Route to 127.0.0.1"));
    EXPECT_EQ(tab.hopCount()->text(), QStringLiteral("1 hops"));
    EXPECT_EQ(tab.outcomeLabel()->text(), QStringLiteral("Reached 127.0.0.1 at hop 1"));
    ASSERT_EQ(tab.hopRows().size(), 1u);
    EXPECT_EQ(tab.hopRows()[0]->findChild<ThemedLabel *>(QStringLiteral("hopAddress"))->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(tab.hopRows()[0]->findChild<QWidget *>(QStringLiteral("hopBadge")), nullptr);
    EXPECT_FALSE(tab.diagramCard()->isVisible()); // fewer than 3 hops
    EXPECT_FALSE(tab.errorRow()->isVisible());

    renderGallery(*screen, QStringLiteral("traceroute-loopback"));

    // The report names the traced host too.
    screen->selectTab(DiagnosticsTab::report);
    EXPECT_TRUE(reportRows(*screen->reportTab()).contains(QStringLiteral("Traceroute Summary / Target: 127.0.0.1")));
    EXPECT_TRUE(reportRows(*screen->reportTab()).contains(QStringLiteral("Network Information / SSID: N/A")));
}

// Found in use: Return in the host field did nothing. It traces as the Trace button does, and only
// when that button is there: while a trace runs, it neither starts another nor cancels.
TEST_F(DiagnosticsScreen, ReturnInTheHostFieldTracesAsTheButtonDoes)
{
    auto screen = makeScreen(loopbackOptions(target_.port()));
    TracerouteTabView &tab = *screen->tracerouteTab();
    const auto pressReturn = [&](Qt::Key key) {
        tab.hostField()->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(tab.hostField(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(tab.hostField(), &release);
    };
    typeInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    pressReturn(Qt::Key_Return);
    ASSERT_TRUE(screen->service().isRunningTraceroute()) << "Return started no trace";
    screen->refresh();
    EXPECT_TRUE(tab.cancelButton()->isVisible());
    EXPECT_FALSE(tab.traceButton()->isVisible());

    // While it runs: the trace goes on, to the host it was started for.
    typeInto(tab.hostField(), QStringLiteral("127.0.0.2"));
    pressReturn(Qt::Key_Enter);
    EXPECT_TRUE(screen->service().isRunningTraceroute());
    screen->refresh();
    EXPECT_TRUE(tab.progressLabel()->text().startsWith(QStringLiteral("Tracing route to 127.0.0.1... Hop ")));
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningTraceroute(); }));
    screen->refresh();
    EXPECT_EQ(tab.routeTitle()->text(), QStringLiteral("Route to 127.0.0.1"));

    // Done: the keypad's Enter traces the host now in the field.
    typeInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    pressReturn(Qt::Key_Enter);
    EXPECT_TRUE(screen->service().isRunningTraceroute()) << "Enter started no trace";
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningTraceroute(); }));
}

// Found in use: Return in the Port Scanner's fields did nothing, where in the traceroute's it
// traces. It scans as the Scan button does, from either field, and only when that button is there:
// while a scan runs it neither starts another nor cancels.
TEST_F(DiagnosticsScreen, ReturnInEitherPortScanFieldScansAsTheButtonDoes)
{
    LoopbackSocket closed(-1); // bound, not listening: refused
    ASSERT_TRUE(closed.ok());
    auto screen = makeScreen(loopbackOptions(target_.port()));
    screen->selectTab(DiagnosticsTab::portScan);
    PortScanTabView &tab = *screen->portScanTab();
    const auto pressIn = [](QLineEdit *field, Qt::Key key) {
        field->setFocus();
        QTest::keyClick(field, key);
    };
    typeInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    typeInto(tab.portsField(), QString::number(target_.port()));
    pressIn(tab.hostField(), Qt::Key_Return);
    ASSERT_TRUE(screen->service().isRunningPortScan()) << "Return in the host field started no scan";
    screen->refresh();
    EXPECT_TRUE(tab.cancelButton()->isVisible());
    EXPECT_FALSE(tab.scanButton()->isVisible());

    // While it runs: the scan goes on, of the ports it was started with.
    typeInto(tab.portsField(), QString::number(closed.port()));
    pressIn(tab.portsField(), Qt::Key_Return);
    EXPECT_TRUE(screen->service().isRunningPortScan());
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningPortScan(); }));
    screen->refresh();
    EXPECT_EQ(tab.openCount()->text(), QStringLiteral("1"));
    EXPECT_EQ(tab.closedCount()->text(), QStringLiteral("0"));

    // Done: the keypad's Enter in the ports field scans the ports now in it.
    pressIn(tab.portsField(), Qt::Key_Enter);
    EXPECT_TRUE(screen->service().isRunningPortScan()) << "Enter in the ports field started no scan";
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningPortScan(); }));
    screen->refresh();
    EXPECT_EQ(tab.openCount()->text(), QStringLiteral("0"));
    EXPECT_EQ(tab.closedGrid()->ports(), QStringList{QString::number(closed.port())});
}

TEST_F(DiagnosticsScreen, APortScanOfLoopbackPorts)
{
    LoopbackSocket second(16);
    LoopbackSocket closed(-1); // bound, not listening: refused
    ASSERT_TRUE(second.ok() && closed.ok());
    auto screen = makeScreen(loopbackOptions(target_.port()));
    screen->selectTab(DiagnosticsTab::portScan);
    PortScanTabView &tab = *screen->portScanTab();
    typeInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    typeInto(tab.portsField(),
        QStringLiteral("%1, %2 ,%3,70000,,abc,0").arg(closed.port()).arg(second.port()).arg(target_.port()));
    screen->refresh();
    // What is no number and numbers that are no port are called out before the scan, and left out of it.
    ASSERT_TRUE(tab.ignoredRow()->isVisible());
    EXPECT_EQ(tab.ignoredLabel()->text(),
        QStringLiteral("Ignored abc: not a port number\nIgnored 70000, 0: ports run from 1 to 65535"));

    tab.scanButton()->click();
    EXPECT_TRUE(screen->service().isRunningPortScan());
    screen->refresh();
    EXPECT_TRUE(tab.cancelButton()->isVisible());
    EXPECT_TRUE(tab.progressBlock()->isVisible());
    EXPECT_TRUE(tab.progressLabel()->text().startsWith(QStringLiteral("Scanning ports... ")));
    typeInto(tab.hostField(), QStringLiteral("elsewhere.example"));
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningPortScan(); }));
    screen->refresh();

    EXPECT_FALSE(tab.progressBlock()->isVisible());
    ASSERT_TRUE(tab.openPortsCard()->isVisible());
    EXPECT_EQ(tab.openCount()->text(), QStringLiteral("2"));
    EXPECT_EQ(tab.closedCount()->text(), QStringLiteral("1"));
    EXPECT_FALSE(tab.noOpenPorts()->isVisible());
    QStringList open;
    for (QWidget *row : tab.openRows())
        open << row->findChild<ThemedLabel *>(QStringLiteral("openPortNumber"))->text();
    QList<quint16> openPorts{second.port(), target_.port()};
    std::sort(openPorts.begin(), openPorts.end());
    EXPECT_EQ(open, (QStringList{QString::number(openPorts[0]), QString::number(openPorts[1])}));
    EXPECT_EQ(tab.closedGrid()->ports(), QStringList{QString::number(closed.port())});
    EXPECT_TRUE(tab.ignoredRow()->isVisible());
    EXPECT_FALSE(tab.errorRow()->isVisible());
    renderGallery(*screen, QStringLiteral("portscan-results"));

    screen->selectTab(DiagnosticsTab::report);
    const QStringList rows = reportRows(*screen->reportTab());
    EXPECT_TRUE(rows.contains(QStringLiteral("Port Scan Summary / Target: 127.0.0.1"))) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Port Scan Summary / Ports Scanned: 3")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Port Scan Summary / Open: %1, %2").arg(openPorts[0]).arg(openPorts[1])));
    renderGallery(*screen, QStringLiteral("report"));
}

// Custom ports that leave nothing to scan start no scan: the last results stay and the tab says
// why; a range beside a port is named and the port alone is scanned.
TEST_F(DiagnosticsScreen, CustomPortsThatLeaveNothingToScanKeepTheLastResults)
{
    auto screen = makeScreen(loopbackOptions(target_.port()));
    screen->selectTab(DiagnosticsTab::portScan);
    PortScanTabView &tab = *screen->portScanTab();
    typeInto(tab.hostField(), QStringLiteral("127.0.0.1"));
    const QString open = QString::number(target_.port());
    typeInto(tab.portsField(), open);
    tab.scanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningPortScan(); }));
    screen->refresh();
    ASSERT_TRUE(tab.openPortsCard()->isVisible());
    ASSERT_EQ(tab.openCount()->text(), QStringLiteral("1"));

    for (const QString &nothing : {QStringLiteral("1-1024"), QStringLiteral("abc,99999"), QStringLiteral(" ")}) {
        typeInto(tab.portsField(), nothing);
        screen->refresh();
        EXPECT_FALSE(tab.errorRow()->isVisible()) << nothing.toStdString() << ": said only once Scan is clicked";
        tab.scanButton()->click();
        EXPECT_FALSE(screen->service().isRunningPortScan()) << nothing.toStdString();
        screen->refresh();
        ASSERT_TRUE(tab.errorRow()->isVisible()) << nothing.toStdString();
        EXPECT_EQ(tab.errorLabel()->text(), PortScanTabPresenter::nothingToScanText());
        EXPECT_TRUE(tab.scanButton()->isVisible());
        ASSERT_TRUE(tab.openPortsCard()->isVisible()) << nothing.toStdString() << ": the last results went";
        EXPECT_EQ(tab.openCount()->text(), QStringLiteral("1"));
        EXPECT_FALSE(tab.noOpenPorts()->isVisible());
        EXPECT_EQ(screen->service().portScanResults().size(), 1);
    }
    EXPECT_EQ(tab.ignoredLabel()->text(), QString()); // blanks are no entry
    renderGallery(*screen, QStringLiteral("portscan-nothing-to-scan"));

    // Changing the field takes the message back; a range beside the port is named and left out.
    typeInto(tab.portsField(), QStringLiteral("1-200,") + open);
    screen->refresh();
    EXPECT_FALSE(tab.errorRow()->isVisible());
    ASSERT_TRUE(tab.ignoredRow()->isVisible());
    EXPECT_EQ(tab.ignoredLabel()->text(), QStringLiteral("Ignored 1-200: not a port number"));
    tab.scanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningPortScan(); }));
    screen->refresh();
    EXPECT_EQ(tab.openCount()->text(), QStringLiteral("1"));
    EXPECT_EQ(tab.closedCount()->text(), QStringLiteral("0"));
    EXPECT_FALSE(tab.errorRow()->isVisible());
}

// Copy hands out the Markdown report; an export writes it where the user chose, owner-only, or
// says why it could not, with the sheet still open and nothing left behind.
TEST_F(DiagnosticsScreen, CopyAndExportTheReport)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString chosen;
    QString copied;
    NetworkDiagnosticsView::Options options = loopbackOptions(target_.port());
    options.chooseFile = [&](QWidget *, const QString &suggested) {
        return chosen.isEmpty() ? QString() : QDir(chosen).filePath(suggested);
    };
    options.copy = [&](const QString &text) { copied = text; };
    auto screen = makeScreen(options);
    screen->service().runPortScan(QStringLiteral("127.0.0.1"), QList<qint64>{target_.port()});
    ASSERT_TRUE(waitUntil([&] { return !screen->service().isRunningPortScan(); }));

    screen->selectTab(DiagnosticsTab::report);
    screen->reportTab()->copyButton()->click();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("# Network Diagnostics Report\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral("## Open Ports\n\nTarget: 127.0.0.1\n\n| Port |"))) << copied.toStdString();

    // Cancelling the file dialog writes nothing and closes the sheet.
    screen->exportButton()->click();
    DiagnosticsExportSheet *sheet = screen->exportSheet();
    ASSERT_NE(sheet, nullptr);
    renderGallery(*sheet, QStringLiteral("export"));
    sheet->formatButtons()[0]->click();
    EXPECT_TRUE(waitUntil([&] { return screen->exportSheet() == nullptr; }));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

    // Markdown and JSON into the folder.
    chosen = folder.path();
    for (int format : {0, 1}) {
        sheet = screen->showExportSheet();
        sheet->formatButtons()[static_cast<size_t>(format)]->click();
        EXPECT_TRUE(waitUntil([&] { return screen->exportSheet() == nullptr; }));
    }
    QFile markdown(folder.filePath(QStringLiteral("diagnostics_report.md")));
    ASSERT_TRUE(markdown.open(QIODevice::ReadOnly));
    EXPECT_TRUE(markdown.readAll().contains("Target: 127.0.0.1"));
    EXPECT_EQ(markdown.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
        QFileDevice::Permissions());
    QFile json(folder.filePath(QStringLiteral("diagnostics_report.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(json.readAll().contains("\"port_scan_target\": \"127.0.0.1\""));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);

    // A folder where nothing can be created (as root, permissions do not stop a write: /proc does),
    // and one that is gone. The sheet stays open and says why; nothing is written.
    QTemporaryDir readOnly;
    ASSERT_TRUE(readOnly.isValid());
    QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString unwritable = ::geteuid() == 0 ? QStringLiteral("/proc") : readOnly.path();
    for (const QString &folderPath : {unwritable, folder.filePath(QStringLiteral("gone/away"))}) {
        chosen = folderPath;
        sheet = screen->showExportSheet();
        sheet->formatButtons()[0]->click();
        test::spin(50);
        ASSERT_EQ(screen->exportSheet(), sheet) << folderPath.toStdString();
        EXPECT_TRUE(sheet->isVisible());
        ASSERT_TRUE(sheet->failure().has_value());
        EXPECT_TRUE(sheet->failure()->startsWith(
            QStringLiteral("The report could not be saved to %1/diagnostics_report.md: ").arg(folderPath)))
            << sheet->failure()->toStdString();
        EXPECT_FALSE(QFile::exists(QDir(folderPath).filePath(QStringLiteral("diagnostics_report.md"))));
        if (folderPath == unwritable)
            renderGallery(*sheet, QStringLiteral("export-failed"));
        sheet->cancelButton()->click();
        EXPECT_TRUE(waitUntil([&] { return screen->exportSheet() == nullptr; }));
    }
    QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A host that does not resolve is said so on both tools, instead of results. Run in an empty
// network namespace: the system resolver's query cannot leave it.
TEST(DiagnosticsScreenIsolated, AHostThatDoesNotResolveIsShownAsSuch)
{
    TESMAR_RUN_TEST_ISOLATED();
    if (!test::resolverStaysInNamespace())
        GTEST_SKIP() << "name lookups here may be answered from outside the namespace";
    NetworkDiagnosticsView::Options options = loopbackOptions(80);
    NetworkDiagnosticsView screen(options);
    screen.resize(950, 900);
    screen.show();
    const QString host = QStringLiteral("no-such-host.invalid");
    screen.setTargetHost(host);
    screen.trace();
    screen.selectTab(DiagnosticsTab::portScan);
    screen.scanPorts();
    ASSERT_TRUE(waitUntil([&] { return !screen.service().isRunningTraceroute() && !screen.service().isRunningPortScan(); }));
    screen.refresh();

    const QString prefix = QStringLiteral("Could not resolve \u201cno-such-host.invalid\u201d: ");
    TracerouteTabView &trace = *screen.tracerouteTab();
    ASSERT_TRUE(trace.errorLabel()->text().startsWith(prefix)) << trace.errorLabel()->text().toStdString();
    EXPECT_FALSE(trace.errorRow()->isHidden());
    EXPECT_TRUE(trace.resultsCard()->isHidden());
    PortScanTabView &ports = *screen.portScanTab();
    ASSERT_TRUE(ports.errorRow()->isVisible());
    EXPECT_TRUE(ports.errorLabel()->text().startsWith(prefix));
    EXPECT_FALSE(ports.openPortsCard()->isVisible());
    EXPECT_FALSE(ports.closedPortsCard()->isVisible());
    EXPECT_TRUE(screen.service().portScanResults().isEmpty());
    renderGallery(screen, QStringLiteral("portscan-unresolvable"));

    screen.selectTab(DiagnosticsTab::report);
    const QStringList rows = reportRows(*screen.reportTab());
    EXPECT_TRUE(rows.contains(QStringLiteral("Traceroute Summary / Target: ") + host));
    EXPECT_TRUE(rows.contains(QStringLiteral("Port Scan Summary / Error: ") + screen.service().portScanError().value_or(QString())));
    screen.selectTab(DiagnosticsTab::traceroute);
    renderGallery(screen, QStringLiteral("traceroute-unresolvable"));
}

} // namespace
} // namespace tesmar
