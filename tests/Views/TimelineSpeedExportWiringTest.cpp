// Offscreen wiring of the event timeline, the export sheet and the speed-test tab: clicks reach the
// presenters and AppState, and the widgets show what the presenters say. The speed test talks only
// to a loopback server; the store and the export folder are scratch folders of this test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include <QLabel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "State/AppState.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/ChoiceChip.h"
#include "Views/Dashboard/ElidedText.h"
#include "Views/Dashboard/EventDetailView.h"
#include "Views/Dashboard/EventRowView.h"
#include "Views/Dashboard/EventTimelineView.h"
#include "Views/Dashboard/ExportView.h"
#include "Views/Dashboard/SpeedTestHistoryView.h"
#include "Views/Dashboard/SpeedTestTabView.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

NetworkEvent storedEvent(double age, EventType type, Severity severity, QString details, bool ongoing = false)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(1'700'000'000.0 - age);
    if (!ongoing)
        e.endTime = e.startTime + std::chrono::duration<double>(30.0);
    e.eventType = type;
    e.severity = severity;
    e.likelyCause = LikelyCause::isp;
    e.details = std::move(details);
    return e;
}

SpeedTestResult storedTest(double age, bool success, std::optional<QString> error = std::nullopt)
{
    SpeedTestResult r;
    r.id = newUuid();
    r.timestamp = dateFromSecondsSince1970(1'700'000'000.0 - age);
    r.success = success;
    if (success) {
        r.downloadSpeedMbps = 1250.0;
        r.uploadSpeedMbps = 48.25;
        r.latencyMs = 0.5;
    }
    r.errorMessage = std::move(error);
    return r;
}

// AppState on a scratch store that already holds what a test puts in it.
class Wiring : public testing::Test {
protected:
    DatabaseService &store()
    {
        if (!store_) {
            store_ = std::make_unique<DatabaseService>(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
            EXPECT_TRUE(store_->initialize());
        }
        return *store_;
    }
    AppState &launch()
    {
        state = std::make_unique<AppState>(fakes.dependencies());
        test::waitForHistory(*state);
        return *state;
    }

    test::AppStateFakes fakes;
    std::unique_ptr<DatabaseService> store_;
    std::unique_ptr<AppState> state;
};

using TimelineWiring = Wiring;

TEST_F(TimelineWiring, ChipsSearchAndRowsDriveTheList)
{
    store().saveEvent(storedEvent(10, EventType::latencyDip, Severity::moderate, QStringLiteral("Latency <b>212</b> ms"), true));
    store().saveEvent(storedEvent(100, EventType::internetDrop, Severity::critical, QStringLiteral("Internet unreachable")));
    store().saveEvent(storedEvent(200, EventType::dnsDrop, Severity::minor, QStringLiteral("Lookups failing")));
    EventTimelineView timeline(launch());
    timeline.show();

    ASSERT_EQ(timeline.rows().size(), 3u);
    EXPECT_EQ(timeline.countLabel()->text(), QStringLiteral("3 events"));
    // The event left open when Tesmar last stopped is ended once the lock stands: it is no longer
    // live.
    ASSERT_TRUE(test::waitUntil([&] { return !timeline.rows()[0]->showsLiveBadge(); }));
    EXPECT_FALSE(timeline.rows()[1]->showsLiveBadge());
    EXPECT_EQ(timeline.rows().size(), 3u);
    // Stored details are shown as they are, never as markup.
    auto *details = timeline.rows()[0]->findChild<ElidedText *>(QStringLiteral("eventDetails"));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->text(), QStringLiteral("Latency <b>212</b> ms"));
    EXPECT_TRUE(timeline.emptyState()->isHidden());

    ASSERT_EQ(timeline.filterChips().size(), 4u);
    timeline.filterChips()[1]->click(); // Drops
    EXPECT_EQ(timeline.presenter().selectedFilter(), EventTimelineView::EventFilter::drops);
    EXPECT_TRUE(timeline.filterChips()[1]->isChosen());
    EXPECT_FALSE(timeline.filterChips()[0]->isChosen());
    ASSERT_EQ(timeline.rows().size(), 2u);
    EXPECT_EQ(timeline.rows()[0]->model().title, QStringLiteral("Internet Drop"));

    timeline.searchField()->setText(QStringLiteral("LOOKUPS"));
    ASSERT_EQ(timeline.rows().size(), 1u);
    EXPECT_EQ(timeline.countLabel()->text(), QStringLiteral("1 events"));
    timeline.searchField()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(timeline.rows().empty());
    EXPECT_FALSE(timeline.emptyState()->isHidden());
    EXPECT_TRUE(timeline.eventList()->isHidden());
    auto *message = timeline.emptyState()->findChild<ThemedLabel *>(QStringLiteral("emptyMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("No events match your current filters.\nTry adjusting your search or filter criteria."));

    // An event this run follows is live.
    timeline.searchField()->clear();
    timeline.filterChips()[0]->click();
    for (int i = 0; i < 7; ++i) {
        fakes.clock.advance(2);
        fakes.tick(*state, [](NetworkMetric &m) { m.internetLatencyMs = 596; });
    }
    ASSERT_EQ(timeline.rows().size(), 4u);
    EXPECT_EQ(timeline.rows()[0]->model().title, QStringLiteral("Latency Dip"));
    EXPECT_TRUE(timeline.rows()[0]->showsLiveBadge());
    EXPECT_FALSE(timeline.rows()[1]->showsLiveBadge());
}

TEST_F(TimelineWiring, ARowOpensItsDetailsAndTheCloseButtonClosesThem)
{
    NetworkEvent dip = storedEvent(10, EventType::latencyDip, Severity::severe, QStringLiteral("Latency 250 ms"));
    dip.triggerValue = 250;
    dip.thresholdValue = 120;
    store().saveEvent(dip);
    store().saveEvent(storedEvent(100, EventType::internetDrop, Severity::critical, QStringLiteral("Internet unreachable")));
    AppState &appState = launch();
    EventTimelineView timeline(appState);
    timeline.show();
    EXPECT_EQ(timeline.detailView(), nullptr);

    timeline.rows()[0]->click();
    ASSERT_NE(timeline.detailView(), nullptr);
    EXPECT_FALSE(timeline.detailView()->isHidden());
    EXPECT_EQ(timeline.detailView()->model().title, QStringLiteral("Latency Dip"));
    EXPECT_TRUE(timeline.detailView()->shownRows().contains(QStringLiteral("Trigger Value: 250.0 (threshold: 120.0)")));
    EXPECT_TRUE(timeline.rows()[0]->model().selected);

    // Another row switches the panel; the same row again closes it.
    timeline.rows()[1]->click();
    EXPECT_EQ(timeline.detailView()->model().title, QStringLiteral("Internet Drop"));
    EXPECT_FALSE(timeline.rows()[0]->model().selected);
    timeline.rows()[1]->click();
    EXPECT_TRUE(timeline.detailView()->isHidden());

    // Its close button clears the selection.
    timeline.rows()[1]->click();
    ASSERT_FALSE(timeline.detailView()->isHidden());
    timeline.detailView()->closeButton()->click();
    EXPECT_TRUE(timeline.detailView()->isHidden());
    EXPECT_FALSE(timeline.presenter().selectedEvent().has_value());

    // Clearing all data deletes the event shown: its details close with it.
    timeline.rows()[0]->click();
    ASSERT_FALSE(timeline.detailView()->isHidden());
    std::optional<bool> cleared;
    appState.clearAllData([&](bool succeeded) { cleared = succeeded; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    ASSERT_TRUE(*cleared);
    test::spin(10);
    EXPECT_TRUE(timeline.rows().empty());
    EXPECT_TRUE(timeline.detailView()->isHidden());
    EXPECT_FALSE(timeline.presenter().selectedEvent().has_value());
}

using ExportWiring = Wiring;

TEST_F(ExportWiring, ExportsOffTheMainThreadAndShowsTheSavedFile)
{
    NetworkMetric m = test::healthySample(fakes.clock.now());
    store().saveMetric(m);
    ExportView sheet(launch());
    std::vector<QString> revealed;
    sheet.setReveal([&](const QString &path, const std::function<void(bool)> &done) {
        revealed.push_back(path);
        done(true);
    });
    sheet.show();

    EXPECT_TRUE(sheet.formatTiles()[0]->isChosen());
    EXPECT_TRUE(sheet.rangeChips()[1]->isChosen());
    EXPECT_TRUE(sheet.savedRow()->isHidden());
    EXPECT_FALSE(sheet.revealButton()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.revealButton()->text(), QStringLiteral("Show in Folder"));
    auto *descriptionTitle = sheet.findChild<ThemedLabel *>(QStringLiteral("descriptionTitle"));
    ASSERT_TRUE(descriptionTitle);
    EXPECT_EQ(descriptionTitle->text(), QStringLiteral("CSV (Spreadsheet)"));

    sheet.formatTiles()[1]->click();
    sheet.rangeChips()[0]->click();
    EXPECT_EQ(descriptionTitle->text(), QStringLiteral("JSON (Data)"));
    EXPECT_TRUE(sheet.formatTiles()[1]->isChosen());
    EXPECT_TRUE(sheet.rangeChips()[0]->isChosen());

    // Return presses the default button: the export starts and the button is busy until it ends.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &enter);
    EXPECT_TRUE(sheet.presenter().isExporting());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_TRUE(sheet.exportButton()->text().endsWith(QStringLiteral("Exporting...")));
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.presenter().isExporting(); }));

    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    EXPECT_EQ(sheet.exportButton()->text(), QStringLiteral("Export"));
    EXPECT_FALSE(sheet.savedRow()->isHidden());
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Close")) << "nothing is left to cancel";
    ASSERT_TRUE(sheet.presenter().exportedPath().has_value());
    const QFileInfo file(*sheet.presenter().exportedPath());
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.absolutePath(), QDir::homePath() + QStringLiteral("/Documents/Tesmar"));
    EXPECT_TRUE(file.fileName().endsWith(QStringLiteral(".json")));
    EXPECT_EQ(sheet.errorAlert(), nullptr);

    sheet.revealButton()->click();
    EXPECT_EQ(revealed, std::vector<QString>{*sheet.presenter().exportedPath()});
    EXPECT_TRUE(sheet.revealNoteLabel()->isHidden());
}

// What the user saw in use: the saved line named one of the two CSV files, stayed when the choice
// changed, "Show in Folder" without a file manager did nothing, and the sheet's choices jumped when
// the line appeared.
TEST_F(ExportWiring, TheSavedLineNamesEveryFileAndWhereAndNothingMoves)
{
    store().saveMetric(test::healthySample(fakes.clock.now()));
    ExportView sheet(launch());
    std::function<void(bool)> answer;
    sheet.setReveal([&](const QString &, std::function<void(bool)> done) { answer = std::move(done); });
    sheet.show();
    QCoreApplication::processEvents();
    const QSize size = sheet.size();
    const auto placeOf = [&](QWidget *w) { return w->mapTo(&sheet, QPoint(0, 0)); };
    const QPoint tile = placeOf(sheet.formatTiles()[0]);
    const QPoint chip = placeOf(sheet.rangeChips()[3]);
    const QPoint button = placeOf(sheet.exportButton());
    const auto nothingMoved = [&](const char *when) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(sheet.size(), size) << when;
        EXPECT_EQ(placeOf(sheet.formatTiles()[0]), tile) << when;
        EXPECT_EQ(placeOf(sheet.rangeChips()[3]), chip) << when;
        EXPECT_EQ(placeOf(sheet.exportButton()), button) << when;
    };
    EXPECT_TRUE(sheet.descriptionCard()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.savedRow()->isHidden());
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Cancel"));
    const QRect cancel(placeOf(sheet.cancelButton()), sheet.cancelButton()->size());

    sheet.exportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.presenter().isExporting(); }));
    ASSERT_FALSE(sheet.savedRow()->isHidden());
    EXPECT_TRUE(sheet.revealButton()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.descriptionCard()->isVisibleTo(&sheet));
    nothingMoved("saved");
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(QRect(placeOf(sheet.cancelButton()), sheet.cancelButton()->size()), cancel) << "Close in Cancel's place";

    // Both CSV files, each there, and their folder, which can be selected and copied.
    const QStringList files = sheet.savedFilesLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("tesmar_metrics_")));
    EXPECT_TRUE(files[1].startsWith(QStringLiteral("tesmar_events_")));
    const QString folder = sheet.savedFolderLabel()->text();
    EXPECT_EQ(folder, QDir::homePath() + QStringLiteral("/Documents/Tesmar"));
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(file)).isFile()) << file.toStdString();
    EXPECT_TRUE(sheet.savedFolderLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(sheet.savedFilesLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Found in use: the second file's line was cut off by the folder line. Every line has its
    // height, inside the card.
    for (QLabel *label : {static_cast<QLabel *>(sheet.savedFilesLabel()), static_cast<QLabel *>(sheet.savedFolderLabel())}) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        const QRect inCard(label->mapTo(sheet.savedRow(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(sheet.savedRow()->rect().contains(inCard)) << label->text().toStdString();
    }
    EXPECT_LE(sheet.savedFilesLabel()->geometry().bottom(), sheet.savedFolderLabel()->mapTo(sheet.savedFilesLabel()->parentWidget(), QPoint(0, 0)).y())
        << "the files above the folder, not under it";

    // Nothing could show the folder: the sheet says so, and still nothing moves.
    sheet.revealButton()->click();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(sheet.revealNoteLabel()->isHidden()) << "until the desktop answers";
    answer(false);
    EXPECT_FALSE(sheet.revealNoteLabel()->isHidden());
    EXPECT_TRUE(sheet.revealNoteLabel()->text().startsWith(QStringLiteral("No file manager could show the folder.")));
    nothingMoved("reveal failed");

    // Another range: the line is gone, the description back.
    sheet.rangeChips()[3]->click();
    EXPECT_TRUE(sheet.savedRow()->isHidden());
    EXPECT_FALSE(sheet.revealButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.descriptionCard()->isVisibleTo(&sheet));
    nothingMoved("range changed");

    // A JSON export names its one file; another format puts it away.
    sheet.formatTiles()[1]->click();
    sheet.exportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.presenter().isExporting(); }));
    ASSERT_FALSE(sheet.savedRow()->isHidden());
    EXPECT_EQ(sheet.savedFilesLabel()->text().split(QLatin1Char('\n')).size(), 1);
    EXPECT_TRUE(sheet.revealNoteLabel()->isHidden());
    sheet.formatTiles()[2]->click();
    EXPECT_TRUE(sheet.savedRow()->isHidden());
    nothingMoved("format changed");
}

TEST_F(ExportWiring, AFailedExportShowsTheAlert)
{
    // A state without a store has nothing to export.
    AppState::Dependencies d = fakes.dependencies();
    d.makeStore = [](TimeProviding &) { return std::unique_ptr<DatabaseService>(); };
    state = std::make_unique<AppState>(d);
    ExportView sheet(*state);
    sheet.show();

    sheet.exportButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.presenter().isExporting(); }));
    QMessageBox *alert = sheet.errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Export Error"));
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to export data. Please try again."));
    EXPECT_TRUE(sheet.savedRow()->isHidden());
    EXPECT_TRUE(sheet.exportButton()->isEnabled());

    // OK closes only the alert.
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(test::waitUntil([&] { return sheet.errorAlert() == nullptr; }, 2000));
    EXPECT_FALSE(sheet.presenter().showsError());
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(ExportWiring, EscapeCancelAndTheCloseButtonCloseTheSheet)
{
    AppState &appState = launch();
    for (int way = 0; way < 3; ++way) {
        ExportView sheet(appState);
        sheet.show();
        ASSERT_TRUE(sheet.isVisible());
        if (way == 0) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&sheet, &escape);
        } else if (way == 1) {
            sheet.cancelButton()->click();
        } else {
            sheet.closeButton()->click();
        }
        EXPECT_FALSE(sheet.isVisible()) << way;
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
}

// Found in use: Return on a freshly opened sheet closed it without exporting (the focus started on
// the close button, which took Return as its own click), and after an export, Return pressed the
// close button the busy Export had handed its focus to. Return exports, as the default button; while
// an export runs it does nothing, and the sheet stays open.
TEST_F(ExportWiring, ReturnOnTheOpenedSheetExportsAsTheDefaultButton)
{
    store().saveMetric(test::healthySample(fakes.clock.now()));
    AppState &appState = launch();
    QWidget window;
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }, 5000));
    QPointer<ExportView> sheet = ExportView::present(appState, &window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == sheet.data(); }, 5000));
    // As the window system delivers a key: to the focused window, and in it to the focused control.
    // (It lets the events waiting meanwhile run, and an export may end in them.)
    const auto pressReturn = [](Qt::Key key = Qt::Key_Return) { QTest::keyClick(static_cast<QWidget *>(nullptr), key); };
    const auto exported = [&]() -> QString {
        EXPECT_TRUE(test::waitUntil([&] { return !sheet || !sheet->presenter().isExporting(); }));
        return sheet ? sheet->presenter().exportedPath().value_or(QString()) : QString();
    };

    pressReturn();
    ASSERT_TRUE(sheet) << "Return closed the sheet";
    EXPECT_TRUE(sheet->isVisible()) << "Return closed the sheet";
    EXPECT_TRUE(exported().endsWith(QStringLiteral(".csv"))) << "Return started no export";

    // Done: Return exports again (the keypad's Enter too).
    sheet->selectFormat(ExportFormat::json);
    pressReturn(Qt::Key_Enter);
    ASSERT_TRUE(sheet) << "Return after an export closed the sheet";
    EXPECT_TRUE(exported().endsWith(QStringLiteral(".json"))) << "Return after an export started none";

    // While an export runs, Return does nothing: the sheet stays open and the export goes on.
    sheet->selectFormat(ExportFormat::report);
    sheet->exportButton()->click();
    ASSERT_TRUE(sheet->presenter().isExporting());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QKeyEvent duringExport(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &duringExport);
    EXPECT_TRUE(sheet->isVisible()) << "Return while exporting closed the sheet";
    EXPECT_TRUE(sheet->presenter().isExporting());
    EXPECT_TRUE(exported().endsWith(QStringLiteral(".md")));
    EXPECT_TRUE(sheet->isVisible());

    // Return on a control the user moved to is that control's: on Cancel it cancels.
    sheet->cancelButton()->setFocus(Qt::TabFocusReason);
    pressReturn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
}

TEST_F(ExportWiring, PresentedOverAWindowOnceAndGoneWhenClosed)
{
    AppState &appState = launch();
    QWidget window;
    auto *inside = new QWidget(&window);
    window.show();
    QPointer<ExportView> sheet = ExportView::present(appState, inside);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(ExportView::present(appState, &window), sheet.data()) << "one sheet per window";
    sheet->cancelButton()->click();
    // Deletion is deferred to the event loop; a test body runs outside any.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    QPointer<ExportView> again = ExportView::present(appState, &window);
    EXPECT_TRUE(again);
    again->close();
}

using SpeedTestWiring = Wiring;

TEST_F(SpeedTestWiring, StartButtonRunsATestThroughTheState)
{
    test::LoopbackHttpServer server;
    test::AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    AppState &appState = launch();
    SpeedTestTabView tab(appState, fakes.clock);
    tab.show();

    EXPECT_FALSE(tab.idleForm()->isHidden());
    EXPECT_TRUE(tab.runningForm()->isHidden());
    EXPECT_TRUE(tab.lastTestCard()->isHidden());

    tab.startButton()->click();
    EXPECT_TRUE(appState.isSpeedTestRunning());
    EXPECT_TRUE(tab.idleForm()->isHidden());
    EXPECT_FALSE(tab.runningForm()->isHidden());

    ASSERT_TRUE(test::waitUntil([&] { return !appState.isSpeedTestRunning(); }));
    EXPECT_EQ(server.requestCount("/trace"), 5) << "one test, on the loopback server";
    EXPECT_FALSE(tab.idleForm()->isHidden());
    ASSERT_TRUE(appState.latestSpeedTest().has_value());
    ASSERT_TRUE(tab.lastTestModel().has_value());
    EXPECT_FALSE(tab.lastTestCard()->isHidden());
    EXPECT_EQ(tab.lastTestModel()->success, appState.latestSpeedTest()->success);
    auto *download = tab.findChild<ThemedLabel *>(QStringLiteral("downloadValue"));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->text(), appState.latestSpeedTest()->downloadSpeedFormatted());
    auto *failure = tab.findChild<ThemedLabel *>(QStringLiteral("failureText"));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isVisible()) << "both rates measured: nothing to explain";
}

TEST_F(SpeedTestWiring, TheLastResultAndTheHistoryComeFromTheStore)
{
    store().saveSpeedTest(storedTest(7200, true));
    store().saveSpeedTest(storedTest(60, false, QStringLiteral("Upload failed: timed out")));
    SpeedTestTabView tab(launch(), fakes.clock);
    tab.show();

    // The newest test failed: its reason.
    ASSERT_TRUE(tab.lastTestModel().has_value());
    EXPECT_FALSE(tab.lastTestModel()->success);
    auto *failure = tab.findChild<ThemedLabel *>(QStringLiteral("failureText"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), QStringLiteral("Upload failed: timed out"));
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);

    SpeedTestHistoryView *history = tab.historyView();
    ASSERT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading(); }));
    EXPECT_FALSE(history->listView()->isHidden());
    EXPECT_EQ(history->countLabel()->text(), QStringLiteral("1 successful test"));
    EXPECT_EQ(history->shownRows(), 2);
    EXPECT_EQ(history->shownStatCards(), 4);

    // Coming on screen again reads the store again.
    store().saveSpeedTest(storedTest(30, true));
    tab.hide();
    tab.show();
    EXPECT_FALSE(history->loadingView()->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading(); }));
    EXPECT_EQ(history->countLabel()->text(), QStringLiteral("2 successful tests"));
    EXPECT_EQ(history->shownRows(), 3);
}

// A successful test whose upload gave no rate: the figures, and under them why the upload is
// missing.
TEST_F(SpeedTestWiring, AMissingRateIsShownWithItsReason)
{
    SpeedTestResult partial = storedTest(60, true, QStringLiteral("Upload failed: no answer within 60 s"));
    partial.uploadSpeedMbps.reset();
    store().saveSpeedTest(partial);
    AppState &appState = launch();
    SpeedTestTabView tab(appState, fakes.clock);
    tab.show();

    auto *upload = tab.findChild<ThemedLabel *>(QStringLiteral("uploadValue"));
    auto *failure = tab.findChild<ThemedLabel *>(QStringLiteral("failureText"));
    ASSERT_TRUE(upload && failure);
    EXPECT_TRUE(upload->isVisible());
    EXPECT_EQ(upload->text(), QStringLiteral("\u2014"));
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), QStringLiteral("Upload failed: no answer within 60 s"));
}

// What the user saw in use: after a test finished, the history below kept its old count, chart and
// list until the tab was left and shown again.
TEST_F(SpeedTestWiring, TheHistoryFollowsATestThatCompletes)
{
    test::LoopbackHttpServer server;
    test::AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    store().saveSpeedTest(storedTest(7200, true));
    AppState &appState = launch();
    SpeedTestTabView tab(appState, fakes.clock);
    tab.show();
    SpeedTestHistoryView *history = tab.historyView();
    ASSERT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading(); }));
    EXPECT_EQ(history->countLabel()->text(), QStringLiteral("1 successful test"));
    EXPECT_EQ(history->shownRows(), 1);

    // The list stays up while the store is read again: the loading line never replaces it.
    bool loadingShown = false;
    QObject watcher;
    QObject::connect(&appState, &AppState::latestSpeedTestChanged, &watcher,
        [&] { QTimer::singleShot(0, &watcher, [&] { loadingShown = loadingShown || !history->loadingView()->isHidden(); }); });
    tab.startButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !appState.isSpeedTestRunning(); }));
    ASSERT_TRUE(appState.latestSpeedTest().has_value());
    const bool passed = appState.latestSpeedTest()->success;
    const int successful = passed ? 2 : 1;
    EXPECT_EQ(history->countLabel()->text(), QString::number(successful) + QStringLiteral(" successful tests"));
    EXPECT_EQ(history->shownRows(), 2);
    EXPECT_EQ(history->presenter().speedTests().front().id, appState.latestSpeedTest()->id);

    // And the store's own answer, read after the test completed, agrees.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = store().loadAllSpeedTests();
        return stored.size() == 2u && history->presenter().speedTests().size() == 2u;
    }));
    test::spin(50);
    EXPECT_EQ(history->shownRows(), 2);
    EXPECT_FALSE(loadingShown);
    EXPECT_FALSE(history->listView()->isHidden());
}

// What the user saw in use: after a test, a backup made before it was renamed over the store; every
// page followed the backup but the Speed Test page, which kept showing the test the backup does not
// hold. The latest test and the history are those of the history in force: a backup put in place,
// a store deleted and begun anew; also for a test run while the tab was not shown.
TEST_F(SpeedTestWiring, TheTabFollowsTheHistoryInForce)
{
    test::LoopbackHttpServer server;
    test::AppStateFakes::prepareSpeedServer(server);
    fakes.speedServer = &server;
    const SpeedTestResult older = storedTest(7200, true);
    store().saveSpeedTest(older);
    store_.reset();
    const QString path = fakes.dir.file(QStringLiteral("metrics.db"));
    const QString backup = fakes.dir.file(QStringLiteral("backup.db"));
    const auto makeBackup = [&] {
        DatabaseService copy(backup, fakes.clock);
        ASSERT_TRUE(copy.initialize());
        ASSERT_TRUE(copy.saveSpeedTest(older));
    };
    // As `mv` and rsync put a file in place.
    const auto renameBackupOver = [&] {
        ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()), 0);
    };

    // The monitor lock is looked at quicker than the app's every second, so the lock has stood
    // (and the events left open are ended) before the first backup is put in place, as in use.
    AppState::Dependencies d = fakes.dependencies();
    d.monitorLockRetryMs = 50;
    state = std::make_unique<AppState>(std::move(d));
    test::waitForHistory(*state);
    AppState &appState = *state;
    SpeedTestTabView tab(appState, fakes.clock);
    tab.show();
    SpeedTestHistoryView *history = tab.historyView();
    const auto listed = [&] {
        std::vector<QUuid> ids;
        for (const SpeedTestResult &t : history->presenter().speedTests())
            ids.push_back(t.id);
        return ids;
    };
    const auto runTest = [&] {
        appState.runSpeedTest();
        ASSERT_TRUE(test::waitUntil([&] { return !appState.isSpeedTestRunning(); }));
        ASSERT_TRUE(appState.latestSpeedTest().has_value());
        ASSERT_NE(appState.latestSpeedTest()->id, older.id);
        test::flushStore(appState);
    };
    ASSERT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading(); }));
    ASSERT_EQ(listed(), std::vector<QUuid>{older.id});

    // A test from the tab, then the backup put in place.
    ASSERT_NO_FATAL_FAILURE(makeBackup());
    ASSERT_NO_FATAL_FAILURE(runTest());
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2u; }));
    ASSERT_NO_FATAL_FAILURE(renameBackupOver());
    EXPECT_TRUE(test::waitUntil([&] { return appState.latestSpeedTest() && appState.latestSpeedTest()->id == older.id; }))
        << "the latest test is still the one the backup does not hold";
    ASSERT_TRUE(tab.lastTestModel().has_value());
    EXPECT_EQ(tab.lastTestModel()->timeText, QStringLiteral("2h ago"));
    EXPECT_TRUE(test::waitUntil([&] { return listed() == std::vector<QUuid>{older.id}; }));
    EXPECT_EQ(history->shownRows(), 1);

    // A test run elsewhere (the menu's Run Speed Test) while the tab is not shown, then the backup
    // put in place: the tab shown afterwards lists what the backup holds.
    tab.hide();
    ASSERT_NO_FATAL_FAILURE(makeBackup());
    ASSERT_NO_FATAL_FAILURE(runTest());
    ASSERT_NO_FATAL_FAILURE(renameBackupOver());
    EXPECT_TRUE(test::waitUntil([&] { return appState.latestSpeedTest() && appState.latestSpeedTest()->id == older.id; }));
    tab.show();
    ASSERT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading(); }));
    EXPECT_EQ(listed(), std::vector<QUuid>{older.id}) << "a test of the history before is listed";
    EXPECT_EQ(tab.lastTestModel()->timeText, QStringLiteral("2h ago"));

    // The store deleted: a new history, without any test. The tab's own reading of the store as
    // the test completes makes no file where it was deleted: the history is begun anew, not
    // taken for one put in place.
    ASSERT_NO_FATAL_FAILURE(runTest());
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    EXPECT_TRUE(test::waitUntil([&] { return !appState.latestSpeedTest().has_value(); }))
        << "the latest test is one the new history does not hold";
    EXPECT_FALSE(tab.lastTestModel().has_value());
    EXPECT_TRUE(tab.lastTestCard()->isHidden());
    EXPECT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading() && listed().empty(); }));
    EXPECT_FALSE(history->messageView()->isHidden());
}

// Rows a store may hold whatever wrote them: rates and times far out of range are drawn and
// formatted, never turned into an undefined conversion.
TEST_F(SpeedTestWiring, RatesAndTimesOutOfAnyRangeDrawWithoutHarm)
{
    SpeedTestResult huge = storedTest(60, true);
    huge.downloadSpeedMbps = 1e300;
    huge.uploadSpeedMbps = std::numeric_limits<double>::infinity();
    huge.latencyMs = -1e300;
    huge.jitterMs = 1e18;
    store().saveSpeedTest(huge);
    SpeedTestResult ancient = storedTest(0, true);
    ancient.timestamp = dateFromSecondsSince1970(-1e200);
    store().saveSpeedTest(ancient);
    SpeedTestTabView tab(launch(), fakes.clock);
    tab.show();
    SpeedTestHistoryView *history = tab.historyView();
    ASSERT_TRUE(test::waitUntil([&] { return !history->presenter().isLoading(); }));
    EXPECT_EQ(history->shownRows(), 2);
    EXPECT_FALSE(history->chart()->isHidden());
    const QImage image = tab.grab().toImage();
    EXPECT_FALSE(image.isNull());
    ASSERT_TRUE(tab.lastTestModel().has_value());
    EXPECT_TRUE(tab.lastTestModel()->downloadText.endsWith(QStringLiteral(" Gbps")));
}

TEST(SpeedTestHistoryWiring, CouldNotLoadIsNotNoTestsYet)
{
    test::ScratchDir dir;
    MockTimeProvider clock;

    SpeedTestHistoryView empty(dir.file(QStringLiteral("metrics.db")), clock);
    EXPECT_FALSE(empty.loadingView()->isHidden()) << "loading until the first answer";
    empty.show();
    ASSERT_TRUE(test::waitUntil([&] { return !empty.presenter().isLoading(); }));
    auto title = [](const SpeedTestHistoryView &view) {
        return view.messageView()->findChild<ThemedLabel *>(QStringLiteral("messageTitle"))->text();
    };
    EXPECT_FALSE(empty.messageView()->isHidden());
    EXPECT_EQ(title(empty), QStringLiteral("No Speed Tests Yet"));
    EXPECT_TRUE(empty.retryButton()->isHidden());
    EXPECT_EQ(empty.countLabel()->text(), QStringLiteral("0 successful tests"));

    // A folder where the file should be: the store cannot be opened.
    testing::internal::CaptureStdout();
    SpeedTestHistoryView broken(dir.path(), clock);
    broken.show();
    ASSERT_TRUE(test::waitUntil([&] { return !broken.presenter().isLoading(); }));
    EXPECT_EQ(title(broken), QStringLiteral("Could Not Load Speed Tests"));
    EXPECT_FALSE(broken.retryButton()->isHidden());
    EXPECT_EQ(broken.countLabel()->text(), QString());
    broken.retryButton()->click();
    EXPECT_FALSE(broken.loadingView()->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return !broken.presenter().isLoading(); }));
    EXPECT_TRUE(broken.presenter().loadFailed());
    testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace tesmar
