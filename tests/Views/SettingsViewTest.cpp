// The settings window's widgets, offscreen: showing tabs writes nothing, controls forward edits,
// text fields commit when editing finishes, the clear-data boxes, and the usage page's loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTextLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>

#include <sys/stat.h>

#include "Platform/UserDefaults.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/WheelGuard.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Settings/AboutView.h"
#include "Views/Settings/DataUsageLoader.h"
#include "Views/Settings/DataUsageView.h"
#include "Views/Settings/SettingsPageView.h"
#include "Views/Settings/SettingsSidebar.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SettingsWindowPresenter.h"
#include "Views/Settings/ToggleSwitch.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"
#include "State/StoredSettings.h"

namespace tesmar {
namespace {

void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class SettingsViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings as a history's first run stores them.
        StoredSettings::remove();
        ASSERT_TRUE(StoredSettings::storeAll(AppSettings()));
    }
    void TearDown() override
    {
        view.reset();
        processDeferredDeletes();
        state.reset();
        // Whatever a test left at the settings path (a FIFO, a folder) goes.
        const QString path = UserDefaults::standardFilePath();
        if (!QFileInfo(path).isFile())
            QFile::remove(path) || QDir(path).removeRecursively();
        StoredSettings::remove();
    }

    SettingsView &open() { return open(fakes.dependencies()); }
    SettingsView &open(AppState::Dependencies dependencies)
    {
        // As the app: the settings in force are those stored.
        dependencies.settings.reset();
        state = std::make_unique<AppState>(std::move(dependencies));
        SettingsViewModel::Options options;
        options.autostart = AutostartEntry(scratch.file(QStringLiteral("autostart")), QStringLiteral("/usr/bin/tesmar"));
        options.sendNotification = [](const QString &, const QString &, bool, std::function<void(const DesktopNotifications::Delivery &)>) {};
        view = std::make_unique<SettingsView>(*state, std::move(options));
        view->resize(SettingsView::minimumContentSize);
        view->show();
        return *view;
    }

    void select(SettingsTab tab)
    {
        view->sidebar()->button(tab)->click();
        processDeferredDeletes();
        ASSERT_EQ(view->selectedTab(), tab);
    }

    // The About page's acknowledgements sheet, opened by its button.
    void openAcknowledgements(QPointer<QDialog> &sheet)
    {
        open();
        select(SettingsTab::about);
        auto *about = qobject_cast<AboutView *>(view->currentPage());
        ASSERT_TRUE(about);
        about->acknowledgementsButton()->click();
        sheet = about->acknowledgementsSheet();
        ASSERT_TRUE(sheet);
    }

    template <typename W> W *find(const QString &name) const { return view->currentPage()->findChild<W *>(name); }
    QString label(const QString &name) const
    {
        auto *l = find<ThemedLabel>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }

    // The document as stored, once the saves asked for have been written (off the main thread).
    std::optional<QByteArray> storedBytes()
    {
        waitForSaves();
        return UserDefaults().data(QStringLiteral("AppSettings"));
    }
    AppSettings stored()
    {
        waitForSaves();
        return StoredSettings::read().settings;
    }
    void waitForSaves()
    {
        if (state) {
            ASSERT_TRUE(test::waitUntil([&] { return !state->storedSettings().isSaving(); }));
        }
    }

    // Nothing the window started is under way: no save, no retention being counted or asked about,
    // and the usage page, when it shows, has its figures.
    bool settled() const
    {
        const auto *usage = qobject_cast<DataUsageView *>(view->currentPage());
        return !state->storedSettings().isSaving() && !view->model().isRetentionPending() && !(usage && usage->model().loading);
    }

    test::AppStateFakes fakes;
    test::ScratchDir scratch;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ShowingEveryTabNeverRewritesAStoredValue)
{
    AppSettings odd;
    odd.healthCheckInterval = 1.9;
    odd.latencyThreshold = 7;
    odd.packetLossThreshold = 55;
    odd.dropThresholdSeconds = 45;
    odd.speedTestScheduleEnabled = true;
    odd.speedTestIntervalMinutes = 3;
    odd.dataRetentionDays = 365;
    odd.alertLatencyThreshold = 2000;
    ASSERT_TRUE(StoredSettings::storeAll(odd));
    const std::optional<QByteArray> before = storedBytes();

    open();
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);
    EXPECT_EQ(view->sidebar()->button(SettingsTab::general)->accessibleDescription(), QStringLiteral("selected"));
    EXPECT_EQ(label(QStringLiteral("healthCheckInterval-value")), QStringLiteral("1s"));
    for (const SettingsTab tab : allCases<SettingsTab>()) {
        select(tab);
        ASSERT_TRUE(test::waitUntil([&] { return settled(); })) << "showing a tab started work that does not end";
    }
    EXPECT_FALSE(view->model().alert());
    select(SettingsTab::thresholds);
    EXPECT_EQ(label(QStringLiteral("latencyThreshold-value")), QStringLiteral("7 ms"));
    EXPECT_EQ(label(QStringLiteral("packetLossThreshold-value")), QStringLiteral("55%"));
    EXPECT_EQ(label(QStringLiteral("dropThresholdSeconds-value")), QStringLiteral("45s"));
    select(SettingsTab::speedTest);
    EXPECT_EQ(label(QStringLiteral("speedTestIntervalMinutes-value")), QStringLiteral("3 min"));
    select(SettingsTab::data);
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("365 days"));

    EXPECT_EQ(storedBytes(), before);
    EXPECT_EQ(state->settings(), stored()) << "what is stored is in force";

    // Moving the control writes its own stop, and only then.
    auto *slider = find<QWidget>(QStringLiteral("dataRetentionDays-control"))->findChild<QSlider *>();
    ASSERT_TRUE(slider);
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    // Taken once the store has said that no history is older than a day.
    EXPECT_TRUE(test::waitUntil([] { return StoredSettings::read().settings.dataRetentionDays == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return settled(); }));
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("1 days"));
    EXPECT_EQ(stored().latencyThreshold, 7) << "the others stay as stored";
}

// One notch of the wheel down over `target`, delivered as the application delivers a real one: to
// the widget under the pointer, and on to the widgets around it while none takes it.
void turnWheelOver(QWidget &target)
{
    const QPoint global = target.mapToGlobal(target.rect().center());
    for (QWidget *w = &target; w; w = w->parentWidget()) {
        QWheelEvent wheel(w->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted() || w->isWindow())
            break;
    }
    QCoreApplication::processEvents();
}

// The controls of one kind on a settings page.
struct WheelCase {
    const char *name;
    std::function<QList<QWidget *>(QWidget &page)> controls;
};

void PrintTo(const WheelCase &c, std::ostream *os) { *os << c.name; }

template <typename W> QList<QWidget *> widgetsOf(QWidget &page, const QString &nameSuffix = QString())
{
    QList<QWidget *> found;
    for (W *w : page.findChildren<W *>()) {
        if (nameSuffix.isEmpty() || w->objectName().endsWith(nameSuffix))
            found << w;
    }
    return found;
}

const WheelCase wheelCases[] = {
    {"slider", [](QWidget &page) { return widgetsOf<QSlider>(page); }},
    {"stepperValue", [](QWidget &page) { return widgetsOf<ThemedLabel>(page, QStringLiteral("-value")); }},
    {"stepperButton",
        [](QWidget &page) {
            return widgetsOf<QAbstractButton>(page, QStringLiteral("-increment")) + widgetsOf<QAbstractButton>(page, QStringLiteral("-decrement"));
        }},
    {"switch", [](QWidget &page) { return widgetsOf<ToggleSwitch>(page); }},
    {"textField", [](QWidget &page) { return widgetsOf<QLineEdit>(page); }},
};

class SettingsWheel : public SettingsViewTest, public testing::WithParamInterface<WheelCase> {};

// Found in use: three notches over Data Retention took it from 7 days to 1, and the next start
// deleted six days of history; the General page's interval slider sat in the scrolling path.
TEST_P(SettingsWheel, TheWheelOverAControlScrollsThePageAndChangesNothing)
{
    open();
    // Low enough for most pages to scroll (the sidebar keeps it from going lower).
    view->setMinimumSize(QSize(0, 0));
    view->resize(SettingsView::minimumContentSize.width(), 300);
    auto *pane = view->findChild<QScrollArea *>(QStringLiteral("settingsPane"));
    ASSERT_TRUE(pane);
    int seen = 0;
    int scrolled = 0;
    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::thresholds, SettingsTab::notifications,
             SettingsTab::alerts, SettingsTab::speedTest, SettingsTab::data}) {
        select(tab);
        if (tab == SettingsTab::speedTest) // the interval slider shows with the schedule on
            find<QWidget>(QStringLiteral("speedTestScheduleEnabled-control"))->findChild<ToggleSwitch *>()->click();
        QCoreApplication::processEvents();
        const AppSettings before = state->settings();
        const std::optional<QByteArray> stored = storedBytes();
        for (QWidget *control : GetParam().controls(*view->currentPage())) {
            if (!control->isVisibleTo(view.get()))
                continue;
            ++seen;
            const QString where = text(tab) + QLatin1Char(' ') + control->parentWidget()->objectName();
            // In view, with room to scroll on.
            pane->verticalScrollBar()->setValue(0);
            pane->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
            QScrollBar *bar = pane->verticalScrollBar();
            const int position = bar->value();
            const bool canScroll = position < bar->maximum();
            turnWheelOver(*control);
            if (canScroll) {
                ++scrolled;
                EXPECT_GT(bar->value(), position) << where.toStdString() << ": the page did not scroll";
            }
            EXPECT_EQ(state->settings(), before) << where.toStdString();
            EXPECT_EQ(storedBytes(), stored) << where.toStdString();
        }
    }
    EXPECT_GT(seen, 0);
    EXPECT_GT(scrolled, 0);
}

INSTANTIATE_TEST_SUITE_P(Controls, SettingsWheel, testing::ValuesIn(wheelCases),
    [](const testing::TestParamInfo<WheelCase> &info) { return std::string(info.param.name); });

// The same guard for the kinds of control the settings window does not use today.
TEST(WheelGuard, SpinAndChoiceBoxesPassTheWheelToThePage)
{
    QScrollArea area;
    area.resize(300, 200);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    auto *choice = new QComboBox;
    choice->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    choice->setCurrentIndex(1);
    column->addWidget(spin);
    column->addWidget(choice);
    column->addSpacing(1000);
    area.setWidget(page);
    area.show();
    WheelGuard::protect(page);
    EXPECT_NE(spin->focusPolicy(), Qt::WheelFocus);
    EXPECT_NE(choice->focusPolicy(), Qt::WheelFocus);
    for (QWidget *control : {static_cast<QWidget *>(spin), static_cast<QWidget *>(choice)}) {
        const int position = area.verticalScrollBar()->value();
        turnWheelOver(*control);
        EXPECT_GT(area.verticalScrollBar()->value(), position) << control->metaObject()->className();
    }
    EXPECT_EQ(spin->value(), 50);
    EXPECT_EQ(choice->currentIndex(), 1);
}

// A shorter retention, and what the store holds.
struct RetentionCase {
    const char *name;
    std::vector<double> sampleAgesInDays;
    std::vector<double> eventAgesInDays;
    enum class Answer { accept, cancel, none } answer; // none: no question is expected
    QString question;                                  // the message asked, when one is
};

void PrintTo(const RetentionCase &c, std::ostream *os) { *os << c.name; }

const RetentionCase retentionCases[] = {
    {"olderHistoryKeptAfterCancel", {5.0, 3.0, 0.5}, {4.0}, RetentionCase::Answer::cancel,
        QStringLiteral("Keeping 2 days of history deletes 2 health checks and 1 event stored before then. This cannot be undone.")},
    {"olderHistoryDeletedAfterAccept", {6.5, 5.0, 3.0, 0.5}, {}, RetentionCase::Answer::accept,
        QStringLiteral("Keeping 2 days of history deletes 3 health checks stored before then. This cannot be undone.")},
    {"nothingOlderIsNotAsked", {1.5, 0.5}, {1.0}, RetentionCase::Answer::none, QString()},
};

class RetentionChange : public SettingsViewTest, public testing::WithParamInterface<RetentionCase> {
protected:
    qint64 storedRows(DatabaseService::Table table)
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        store.initialize();
        return store.getTableCount(table);
    }
};

// Found in use: three notches of the wheel took the retention from 7 days to 1, and the next start
// deleted six days of history without a word.
TEST_P(RetentionChange, AShorterRetentionThatDeletesHistoryAsksFirst)
{
    const RetentionCase &c = GetParam();
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (double days : c.sampleAgesInDays)
            ASSERT_TRUE(store.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -days * 86400.0))));
        for (double days : c.eventAgesInDays) {
            NetworkEvent e;
            e.id = newUuid();
            e.startTime = addSeconds(fakes.clock.now(), -days * 86400.0);
            ASSERT_TRUE(store.saveEvent(e));
        }
    }
    AppSettings week;
    week.dataRetentionDays = 7;
    ASSERT_TRUE(StoredSettings::storeAll(week));
    open();
    select(SettingsTab::data);
    auto *slider = find<QWidget>(QStringLiteral("dataRetentionDays-control"))->findChild<QSlider *>();
    ASSERT_TRUE(slider);

    slider->setValue(1); // the second stop: 2 days, as two presses of the Left key from 3 would
    if (c.answer == RetentionCase::Answer::none) {
        ASSERT_TRUE(test::waitUntil([] { return StoredSettings::read().settings.dataRetentionDays == 2; }));
        ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
        EXPECT_FALSE(view->alertBox());
        EXPECT_EQ(state->settings().dataRetentionDays, 2);
        return;
    }
    ASSERT_TRUE(test::waitUntil([&] { return view->alertBox() != nullptr; }));
    QMessageBox *box = view->alertBox();
    EXPECT_EQ(box->informativeText(), c.question);
    // Nothing is taken before the answer.
    EXPECT_EQ(stored().dataRetentionDays, 7);
    EXPECT_EQ(state->settings().dataRetentionDays, 7);
    const qint64 samples = storedRows(DatabaseService::Table::healthChecks);

    const QString choice = c.answer == RetentionCase::Answer::accept ? QStringLiteral("Delete Older History") : QStringLiteral("Cancel");
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == choice)
            button->click();
    }
    processDeferredDeletes();
    EXPECT_FALSE(view->alertBox());
    if (c.answer == RetentionCase::Answer::cancel) {
        EXPECT_EQ(stored().dataRetentionDays, 7);
        EXPECT_EQ(state->settings().dataRetentionDays, 7);
        EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("7 days"));
        EXPECT_EQ(slider->value(), 6) << "the slider goes back to the kept value";
        test::flushStore(*state); // a prune asked for would have run by now
        EXPECT_EQ(storedRows(DatabaseService::Table::healthChecks), samples);
        EXPECT_EQ(storedRows(DatabaseService::Table::events), static_cast<qint64>(c.eventAgesInDays.size()));
    } else {
        EXPECT_EQ(stored().dataRetentionDays, 2);
        EXPECT_EQ(state->settings().dataRetentionDays, 2);
        EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("2 days"));
        // What the question named goes at once.
        EXPECT_TRUE(test::waitUntil([&] { return storedRows(DatabaseService::Table::healthChecks) == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, RetentionChange, testing::ValuesIn(retentionCases),
    [](const testing::TestParamInfo<RetentionCase> &info) { return std::string(info.param.name); });

// Reset to Defaults lowers a longer retention to the default one: that deletes history too, so it
// is asked about in the same way, while every other setting is reset at once.
TEST_F(RetentionChange, ResetToDefaultsAsksBeforeAShorterRetentionDeletesHistory)
{
    {
        DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(store.initialize());
        for (double days : {20.0, 10.0, 0.5})
            ASSERT_TRUE(store.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -days * 86400.0))));
    }
    AppSettings month;
    month.dataRetentionDays = 30;
    month.latencyThreshold = 300;
    ASSERT_TRUE(StoredSettings::storeAll(month));
    open();
    for (const char *answer : {"Cancel", "Delete Older History"}) {
        SCOPED_TRACE(answer);
        view->sidebar()->resetButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return view->alertBox() != nullptr; }));
        EXPECT_EQ(view->alertBox()->informativeText(),
            QStringLiteral("Keeping 7 days of history deletes 2 health checks stored before then. This cannot be undone."));
        EXPECT_EQ(stored().latencyThreshold, AppSettings().latencyThreshold) << "the rest is reset at once";
        EXPECT_EQ(stored().dataRetentionDays, 30);
        EXPECT_EQ(state->settings().dataRetentionDays, 30);
        for (QAbstractButton *button : view->alertBox()->buttons()) {
            if (button->text() == QLatin1String(answer))
                button->click();
        }
        processDeferredDeletes();
        EXPECT_FALSE(view->alertBox());
    }
    EXPECT_EQ(stored().dataRetentionDays, 7);
    EXPECT_EQ(state->settings().dataRetentionDays, 7);
    EXPECT_TRUE(test::waitUntil([&] { return storedRows(DatabaseService::Table::healthChecks) == 1; }));
}

TEST(RetentionQuestion, NamesWhatGoesInEveryCase)
{
    using Rows = DatabaseService::OlderRows;
    const struct {
        qint64 days;
        std::optional<Rows> older;
        const char *message;
    } cases[] = {
        {1, Rows{8663, 12, 1}, "Keeping 1 day of history deletes 8,663 health checks, 12 events and 1 speed test stored before then. This cannot be undone."},
        {30, Rows{1, 0, 2}, "Keeping 30 days of history deletes 1 health check and 2 speed tests stored before then. This cannot be undone."},
        {3, std::nullopt, "Keeping 3 days of history deletes everything stored before then. This cannot be undone."},
    };
    for (const auto &c : cases) {
        const SettingsAlertModel alert = SettingsWindowPresenter::retentionConfirmation(c.days, c.older);
        EXPECT_EQ(alert.message, QString::fromUtf8(c.message));
        EXPECT_EQ(alert.confirmButton, QStringLiteral("Delete Older History"));
        EXPECT_EQ(alert.cancelButton, QStringLiteral("Cancel"));
    }
}

// Found in use: the Download URL, the Upload URL and the DNS target were cut in their fields; and
// the HTTP target, holding an ordinary address of a test host rather than its short default.
TEST_F(SettingsViewTest, EveryTextFieldShowsItsValueWhole)
{
    AppSettings ordinary;
    ordinary.httpTarget = QStringLiteral("http://10.231.2.2:8080/connectivity-check/generate_204");
    ordinary.speedTestDownloadURL = QStringLiteral("http://10.231.2.2:8080/speedtest/__down?bytes=25000000");
    ordinary.speedTestUploadURL = QStringLiteral("http://10.231.2.2:8080/speedtest/__up?bytes=1000000");
    const struct {
        const char *name;
        AppSettings settings;
    } cases[] = {{"the defaults", AppSettings()}, {"ordinary web addresses", ordinary}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StoredSettings::storeAll(c.settings));
        open();
        int fields = 0;
        for (const SettingsTab tab : {SettingsTab::general, SettingsTab::speedTest}) {
            select(tab);
            QCoreApplication::processEvents();
            for (QLineEdit *edit : view->currentPage()->findChildren<QLineEdit *>()) {
                ++fields;
                ASSERT_FALSE(edit->text().isEmpty()) << edit->accessibleName().toStdString();
                // Where the cursor stands at each end of the text: a text that does not fit is
                // scrolled to keep the cursor in view, so its two ends are closer than its length.
                // (The field works out its scrolling as it draws.)
                edit->setCursorPosition(0);
                edit->grab();
                const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
                edit->setCursorPosition(static_cast<int>(edit->text().size()));
                edit->grab();
                const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
                EXPECT_GE(end - start, QFontMetrics(edit->font()).horizontalAdvance(edit->text()) - 1)
                    << edit->accessibleName().toStdString() << ": " << edit->text().toStdString();
                EXPECT_LE(QRect(edit->mapTo(view.get(), QPoint(0, 0)), edit->size()).right(), view->width())
                    << edit->accessibleName().toStdString() << " is cut by the window";
            }
        }
        EXPECT_EQ(fields, 5);
        view.reset();
        processDeferredDeletes();
        state.reset();
    }
}

// Found in use: the acknowledgements broke "D-Bus" after its hyphen.
TEST_F(SettingsViewTest, NamesWithAHyphenStayOnOneLine)
{
    QPointer<QDialog> sheet;
    ASSERT_NO_FATAL_FAILURE(openAcknowledgements(sheet));
    int checked = 0;
    for (QLabel *label : sheet->findChildren<QLabel *>()) {
        const QString text = label->text();
        const qsizetype name = text.indexOf(QRegularExpression(QStringLiteral("D.Bus")));
        if (name < 0)
            continue;
        ++checked;
        // At the sheet's width and at any narrower one.
        for (int width = label->width(); width >= 120; width -= 3) {
            QTextLayout layout(text, label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                const qsizetype end = line.textStart() + line.textLength();
                EXPECT_FALSE(end > name && end < name + 5) << "broken at " << width << " px: " << text.toStdString();
            }
            layout.endLayout();
        }
    }
    EXPECT_EQ(checked, 1);
    sheet->reject();
}

TEST_F(SettingsViewTest, SwitchesShowAndHideTheirRowsAndStepperButtonsStopAtTheEnds)
{
    open();
    select(SettingsTab::speedTest);
    QWidget *interval = find<QWidget>(QStringLiteral("speedTestIntervalMinutes"));
    ASSERT_TRUE(interval);
    EXPECT_FALSE(interval->isVisible());
    auto *schedule = find<QWidget>(QStringLiteral("speedTestScheduleEnabled-control"))->findChild<ToggleSwitch *>();
    schedule->click();
    EXPECT_TRUE(interval->isVisible());
    EXPECT_TRUE(stored().speedTestScheduleEnabled);
    EXPECT_EQ(label(QStringLiteral("speedTestIntervalMinutes-value")), QStringLiteral("30 min"));

    select(SettingsTab::thresholds);
    auto *up = find<QAbstractButton>(QStringLiteral("wifiDropThresholdSeconds-increment"));
    auto *down = find<QAbstractButton>(QStringLiteral("wifiDropThresholdSeconds-decrement"));
    ASSERT_TRUE(up && down);
    for (int i = 0; i < 20; ++i) {
        if (up->isEnabled())
            up->click();
    }
    EXPECT_EQ(label(QStringLiteral("wifiDropThresholdSeconds-value")), QStringLiteral("15s"));
    EXPECT_FALSE(up->isEnabled());
    EXPECT_EQ(state->settings().wifiDropThresholdSeconds, 15);
    down->click();
    EXPECT_EQ(stored().wifiDropThresholdSeconds, 14);
}

TEST_F(SettingsViewTest, ATextFieldCommitsWhenEditingFinishesAndMarksRefusedText)
{
    open();
    auto *edit = find<QWidget>(QStringLiteral("pingTarget-control"))->findChild<QLineEdit *>();
    auto *error = find<ThemedLabel>(QStringLiteral("pingTarget-error"));
    ASSERT_TRUE(edit && error);
    EXPECT_EQ(edit->text(), AppSettings::defaultPingTarget());

    // Typing alone saves nothing.
    const std::optional<QByteArray> before = storedBytes();
    edit->setFocus();
    edit->setText(QStringLiteral("8."));
    EXPECT_TRUE(view->model().drafts().empty()) << "the model holds nothing of it that could be saved later";
    EXPECT_EQ(view->model().settings().pingTarget, AppSettings::defaultPingTarget());
    EXPECT_TRUE(settled());
    EXPECT_EQ(storedBytes(), before);
    emit edit->editingFinished();
    EXPECT_EQ(storedBytes(), before);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("8."));

    edit->setText(QStringLiteral("9.9.9.9"));
    emit edit->editingFinished();
    EXPECT_EQ(stored().pingTarget, QStringLiteral("9.9.9.9"));
    EXPECT_EQ(state->settings().pingTarget, QStringLiteral("9.9.9.9"));
    EXPECT_FALSE(error->isVisible());

    // Choosing another tab while still typing finishes the editing.
    auto *dns = find<QWidget>(QStringLiteral("dnsTarget-control"))->findChild<QLineEdit *>();
    dns->setFocus();
    dns->setText(QStringLiteral("probe.example.net"));
    select(SettingsTab::alerts);
    EXPECT_EQ(stored().dnsTarget, QStringLiteral("probe.example.net"));
}

TEST_F(SettingsViewTest, ClearAllDataAsksFirstAndReportsTheOutcome)
{
    open();
    state->performHealthCheck();
    fakes.healthCheck->deliver(test::healthySample(fakes.clock.now()));
    ASSERT_EQ(state->recentMetrics().size(), 1u);
    select(SettingsTab::data);

    find<QAbstractButton>(QStringLiteral("clearData-button"))->click();
    QMessageBox *box = view->alertBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Clear All Data"));
    QAbstractButton *cancel = nullptr;
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
        else if (button->text() == QStringLiteral("Clear All Data"))
            confirm = button;
    }
    ASSERT_TRUE(cancel && confirm);
    cancel->click();
    processDeferredDeletes();
    EXPECT_FALSE(view->alertBox());
    EXPECT_EQ(state->recentMetrics().size(), 1u);

    find<QAbstractButton>(QStringLiteral("clearData-button"))->click();
    box = view->alertBox();
    ASSERT_TRUE(box);
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Clear All Data"))
            button->click();
    }
    ASSERT_TRUE(test::waitUntil([&] { return view->alertBox() && view->alertBox()->text() == QStringLiteral("Data Cleared"); }));
    EXPECT_TRUE(state->recentMetrics().empty());
    view->alertBox()->buttons().front()->click();
    processDeferredDeletes();
    EXPECT_FALSE(view->alertBox());
    EXPECT_FALSE(view->model().alert());
}

// Settings that cannot be stored (here a FIFO at the settings path) are said once in a notice that
// names the file and why; the switch keeps its new state for this run.
TEST_F(SettingsViewTest, SettingsThatCannotBeSavedAreSaidOnceInANotice)
{
    // Settings kept in a folder whose path is wider than a notice would be by itself.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([config] { qputenv("XDG_CONFIG_HOME", config); });
    const QString deep = scratch.file(QStringLiteral("kept-by-a-dotfile-manager"));
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/Tesmar")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(deep));
    const QString path = UserDefaults::standardFilePath();
    ASSERT_TRUE(path.startsWith(deep));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    open();
    select(SettingsTab::speedTest);
    auto *schedule = find<QWidget>(QStringLiteral("speedTestScheduleEnabled-control"))->findChild<ToggleSwitch *>();
    schedule->click();
    EXPECT_TRUE(state->settings().speedTestScheduleEnabled) << "in force at once, while it is saved";
    ASSERT_TRUE(test::waitUntil([&] { return view->alertBox() != nullptr; }));
    QMessageBox *box = view->alertBox();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Settings Not Saved"));
    EXPECT_EQ(box->informativeText(), SettingsWindowPresenter::notSaved(path + QStringLiteral(" is a FIFO"), path).message);
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("\n") + SettingsWindowPresenter::shortPath(path, QDir::homePath())
                    + QStringLiteral("\nIt is a FIFO.")))
        << "the file on a line of its own";
    // Wide enough for the file's path on one line: no word of the notice is broken.
    const QFontMetrics metrics(box->font());
    for (QLabel *text : box->findChildren<QLabel *>()) {
        if (text->text() == box->informativeText()) {
            EXPECT_GE(text->width(), metrics.horizontalAdvance(SettingsWindowPresenter::shortPath(path, QDir::homePath())));
        }
    }
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(schedule->isChecked());
    EXPECT_TRUE(state->settings().speedTestScheduleEnabled);

    box->buttons().front()->click();
    processDeferredDeletes();
    EXPECT_FALSE(view->alertBox());
    schedule->click();
    waitForSaves();
    EXPECT_FALSE(view->alertBox()) << "said once";
    EXPECT_FALSE(state->settings().speedTestScheduleEnabled);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it is";
    ASSERT_TRUE(QFile::remove(path));
}

// A clear asked for on the Data tab may end after the usage page was opened: the page then shows the
// store as the clear left it, its size too.
TEST_F(SettingsViewTest, TheUsagePageShownWhenAClearEndsShowsTheClearedStore)
{
    open();
    const QString store = fakes.dir.file(QStringLiteral("metrics.db"));
    {
        DatabaseService seed(store, fakes.clock);
        ASSERT_TRUE(seed.initialize());
        std::vector<NetworkMetric> metrics;
        for (int i = 0; i < 20000; ++i)
            metrics.push_back(test::healthySample(dateFromSecondsSince1970(1'699'000'000.0 + 2 * i)));
        ASSERT_TRUE(seed.writeTransaction([&] {
            return std::all_of(metrics.begin(), metrics.end(), [&](const NetworkMetric &m) { return seed.saveMetric(m); });
        }));
    }
    select(SettingsTab::usage);
    auto *page = qobject_cast<DataUsageView *>(view->currentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return !page->model().loading; }));
    ASSERT_FALSE(page->model().records.empty());
    ASSERT_NE(page->model().records[0].count, QStringLiteral("0"));
    const QString fullSize = page->model().storage[0].value;

    std::optional<bool> cleared;
    state->clearAllData([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    ASSERT_TRUE(*cleared);
    ASSERT_TRUE(test::waitUntil([&] { return !page->model().loading && page->model().records[0].count == QStringLiteral("0"); }));
    DatabaseService::DataUsageStats emptied;
    emptied.databaseSizeBytes = QFileInfo(store).size();
    EXPECT_EQ(page->model().storage[0].value, emptied.formattedSize());
    EXPECT_NE(page->model().storage[0].value, fullSize);
}

// A prune (a shorter retention, the daily one) may end while the usage page shows what it read
// before: the page then shows the range and the figures the prune kept.
TEST_F(SettingsViewTest, TheUsagePageShownWhenAPruneEndsShowsTheRangeKept)
{
    open();
    const QString store = fakes.dir.file(QStringLiteral("metrics.db"));
    {
        // A sample an hour for twenty days, up to now; the retention in force keeps seven.
        DatabaseService seed(store, fakes.clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.writeTransaction([&] {
            for (int hour = 0; hour <= 20 * 24; ++hour)
                if (!seed.saveMetric(test::healthySample(addSeconds(fakes.clock.now(), -3600.0 * hour - 1800.0))))
                    return false;
            return true;
        }));
    }
    ASSERT_EQ(state->retentionInForce().days, 7);
    select(SettingsTab::usage);
    auto *page = qobject_cast<DataUsageView *>(view->currentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return !page->model().loading; }));
    ASSERT_EQ(page->model().storage[2].value, QStringLiteral("20 days"));
    ASSERT_EQ(page->model().records[0].count, QStringLiteral("481"));

    state->pruneData();
    ASSERT_TRUE(test::waitUntil([&] { return !page->model().loading && page->model().records[0].count != QStringLiteral("481"); }))
        << "the page still shows what the prune deleted";
    DatabaseService kept(store, fakes.clock);
    ASSERT_TRUE(kept.initialize());
    const DatabaseService::DateRange range = kept.getDateRange();
    ASSERT_TRUE(range.oldest && range.newest);
    EXPECT_EQ(page->model().storage[2].value, DataUsagePresenter::formatDateRange(*range.oldest, *range.newest));
    // Counted from the newest sample, stored half an hour before the start: a week back from it.
    EXPECT_EQ(page->model().storage[2].value, QStringLiteral("7 days"));
    EXPECT_EQ(page->model().records[0].count, QString::number(kept.getTableCount(DatabaseService::Table::healthChecks)));
}

// The open Privacy page names the targets in force as they change, here stored by another
// session's window.
TEST_F(SettingsViewTest, ThePrivacyPageFollowsTheTargetsInForce)
{
    open();
    select(SettingsTab::privacy);
    const auto connections = [&] {
        for (ThemedLabel *l : view->currentPage()->findChildren<ThemedLabel *>()) {
            if (l->text().startsWith(QStringLiteral("Tesmar only connects to:")))
                return l->text();
        }
        return QString();
    };
    EXPECT_TRUE(connections().contains(QStringLiteral("\u2022 1.1.1.1:443 "))) << connections().toStdString();

    AppSettings elsewhere;
    elsewhere.pingTarget = QStringLiteral("192.0.2.53");
    elsewhere.speedTestDownloadURL = QStringLiteral("https://speed.lab.example/down");
    elsewhere.speedTestUploadURL = QStringLiteral("https://speed.lab.example/up");
    ASSERT_TRUE(StoredSettings::storeAll(elsewhere));
    state->takeUpStoredSettings(); // as its next look at the file does
    processDeferredDeletes();
    EXPECT_TRUE(connections().contains(QStringLiteral("\u2022 192.0.2.53:443 "))) << connections().toStdString();
    EXPECT_TRUE(connections().contains(QStringLiteral("\u2022 speed.lab.example, and "))) << connections().toStdString();
    EXPECT_FALSE(connections().contains(QStringLiteral("1.1.1.1:443")));
    EXPECT_FALSE(connections().contains(QStringLiteral("speed.cloudflare.com")));
}

// A session whose Tesmar waits while another session's monitors the history: the Data tab says the
// history is cleared there and asks nothing, and the Usage page follows what that one deletes.
// Once this one monitors, its button clears again.
TEST_F(SettingsViewTest, AWaitingSessionSaysWhereTheHistoryIsClearedAndItsUsagePageFollowsIt)
{
    {
        DatabaseService seed(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
        ASSERT_TRUE(seed.initialize());
        ASSERT_TRUE(seed.writeTransaction([&] {
            for (int i = 0; i < 200; ++i)
                if (!seed.saveMetric(test::healthySample(dateFromSecondsSince1970(1'699'000'000.0 + 2 * i))))
                    return false;
            return true;
        }));
    }
    auto other = std::make_unique<AppState>(fakes.dependencies());
    test::waitForHistory(*other);
    AppState::Dependencies waiting = fakes.dependencies();
    waiting.monitorLockRetryMs = 50;
    waiting.storedHistoryRefreshMs = 50;
    open(std::move(waiting));
    ASSERT_TRUE(state->monitoredElsewhere());

    select(SettingsTab::data);
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("clearData-button"))->isEnabled());
    EXPECT_EQ(label(QStringLiteral("clearData-status")),
        QStringLiteral("Tesmar in your other session monitors this history: clear it there"));
    view->model().requestClearAllData();
    QMessageBox *box = view->alertBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Data Not Cleared"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Nothing was removed: the Tesmar in your other session monitors this "
                                                     "history and goes on saving it. Clear it there; this Tesmar shows what it saves."));
    ASSERT_EQ(box->buttons().size(), 1) << "nothing to confirm";
    box->buttons().front()->click();
    processDeferredDeletes();

    select(SettingsTab::usage);
    auto *page = qobject_cast<DataUsageView *>(view->currentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::waitUntil([&] { return !page->model().loading; }));
    EXPECT_EQ(page->model().records[0].count, QStringLiteral("200"));
    std::optional<bool> cleared;
    other->clearAllData([&](bool ok) { cleared = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
    ASSERT_TRUE(*cleared);
    EXPECT_TRUE(test::waitUntil([&] { return !page->model().loading && page->model().records[0].count == QStringLiteral("0"); }))
        << "the page still counts what the other session cleared";

    other.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !state->monitoredElsewhere(); }));
    select(SettingsTab::data);
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("clearData-button"))->isEnabled());
    EXPECT_EQ(label(QStringLiteral("clearData-status")), QStringLiteral("This action cannot be undone"));
}

TEST_F(SettingsViewTest, ResetToDefaultsFromTheSidebarRedrawsTheShownTab)
{
    open();
    select(SettingsTab::alerts);
    auto *latencyAlert = find<QWidget>(QStringLiteral("alertOnHighLatency-control"))->findChild<ToggleSwitch *>();
    latencyAlert->click();
    EXPECT_FALSE(find<QWidget>(QStringLiteral("alertLatencyThreshold"))->isVisible());
    view->sidebar()->resetButton()->click();
    EXPECT_TRUE(latencyAlert->isChecked());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("alertLatencyThreshold"))->isVisible());
    EXPECT_EQ(stored(), AppSettings());
}

// The open window shows what is in force when the file changes under it, and the Data and Privacy
// pages say when no retention prunes the history.
TEST_F(SettingsViewTest, AnOpenWindowFollowsTheFileAndSaysWhenNoRetentionPrunes)
{
    open();
    select(SettingsTab::data);
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("7 days"));

    AppSettings month;
    month.dataRetentionDays = 30;
    ASSERT_TRUE(StoredSettings::storeAll(month));
    state->takeUpStoredSettings(); // as its next look at the file does
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("30 days"));

    // A document without a retention (written by hand): the history is kept, and the page says so.
    QJsonObject document = month.toJson();
    document.remove(QStringLiteral("dataRetentionDays"));
    ASSERT_TRUE(UserDefaults().setData(QStringLiteral("AppSettings"), QJsonDocument(document).toJson()));
    state->takeUpStoredSettings();
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("All kept"));
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-description")),
        QStringLiteral("Nothing is deleted: no data retention is stored in your settings. Choose how long to keep history"));

    const auto cleanup = [&] {
        for (ThemedLabel *l : view->currentPage()->findChildren<ThemedLabel *>()) {
            if (l->text().contains(QStringLiteral("deleted")))
                return l->text();
        }
        return QString();
    };
    select(SettingsTab::privacy);
    EXPECT_TRUE(cleanup().startsWith(QStringLiteral("No data retention is in force"))) << cleanup().toStdString();
    // Stored by hand again: in force (and said so) once it has stood. Meanwhile the Data page says
    // it is stored, and counts down to it.
    ASSERT_TRUE(StoredSettings::storeAll(month));
    state->takeUpStoredSettings();
    select(SettingsTab::data);
    const auto inForceIn = [](int seconds) {
        return QStringLiteral("Nothing is deleted yet: the data retention of 30 days stored in your settings is in force in %1 seconds")
            .arg(seconds);
    };
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-description")), inForceIn(60));
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("All kept")) << "nothing deletes yet";
    fakes.clock.advance(20);
    EXPECT_TRUE(test::waitUntil([&] { return label(QStringLiteral("dataRetentionDays-description")) == inForceIn(40); }))
        << label(QStringLiteral("dataRetentionDays-description")).toStdString();
    select(SettingsTab::privacy);
    fakes.clock.advance(41);
    state->takeUpStoredSettings();
    processDeferredDeletes();
    EXPECT_TRUE(cleanup().startsWith(QStringLiteral("Data older than your retention setting"))) << cleanup().toStdString();
    select(SettingsTab::data);
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-value")), QStringLiteral("30 days"));
    EXPECT_EQ(label(QStringLiteral("dataRetentionDays-description")), QStringLiteral("How long to keep historical data"));
}

TEST_F(SettingsViewTest, TheAcknowledgementsSheetOpensOverTheWindowAndCloses)
{
    QPointer<QDialog> sheet;
    ASSERT_NO_FATAL_FAILURE(openAcknowledgements(sheet));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(450, 400));
    sheet->findChild<QAbstractButton *>(QStringLiteral("closeAcknowledgements"))->click();
    processDeferredDeletes();
    EXPECT_FALSE(sheet);
}

// --- The usage page ----------------------------------------------------------------------------

class DataUsagePageTest : public testing::Test {
protected:
    void SetUp() override
    {
        DatabaseService store(path());
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < 120; ++i)
            ASSERT_TRUE(store.saveMetric(test::healthySample(dateFromSecondsSince1970(1'700'000'000.0 + 2 * i))));
        SpeedTestResult test;
        test.id = newUuid();
        test.timestamp = dateFromSecondsSince1970(1'700'000'100.0);
        test.success = true;
        ASSERT_TRUE(store.saveSpeedTest(test));
    }
    void TearDown() override
    {
        // Loads still running finish on their own connections; the store folder outlives them.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    QString path() const { return scratch.file(QStringLiteral("metrics.db")); }

    test::ScratchDir scratch;
};

TEST_F(DataUsagePageTest, ShowsTheStoreFiguresAfterItsLoad)
{
    DataUsageView page(path());
    EXPECT_TRUE(page.model().loading);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return !page.model().loading; }));
    EXPECT_TRUE(page.model().showCards);
    EXPECT_EQ(page.findChild<ThemedLabel *>(QStringLiteral("count-Health Checks"))->text(), QStringLiteral("120"));
    EXPECT_EQ(page.findChild<ThemedLabel *>(QStringLiteral("count-Speed Tests"))->text(), QStringLiteral("1"));
    EXPECT_EQ(page.findChild<ThemedLabel *>(QStringLiteral("caption-Speed Tests"))->text(),
        QStringLiteral("1 test \u00D7 ~26 MB each (25 MB down + 1 MB up)"));
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("loadingRow"))->isVisible());
}

TEST_F(DataUsagePageTest, RepeatedShowsAndRefreshesUseTheirOwnConnectionsAndOnlyTheNewestResultShows)
{
    // Loads that overlap: each has its own connection, and a result older than the newest load
    // is dropped.
    auto page = std::make_unique<DataUsageView>(path());
    page->show();
    auto *refresh = page->findChild<QAbstractButton *>(QStringLiteral("refreshStatistics"));
    ASSERT_TRUE(refresh);
    for (int i = 0; i < 25; ++i) {
        page->hide();
        page->show();
        page->loadStats();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page->model().loading; }));
    EXPECT_EQ(page->loader().deliveredGeneration(), page->loader().latestGeneration());
    EXPECT_EQ(page->model().records[0].count, QStringLiteral("120"));
    for (int i = 0; i < 10; ++i)
        refresh->click();
    // Gone while its loads run: their results find nothing to write to.
    page.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

TEST_F(DataUsagePageTest, AResultOlderThanTheNewestRequestIsDropped)
{
    // A load that read the history before a new sample was stored waits until the newer load has
    // been shown, then answers: its figures must not replace the newer ones.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DataUsageLoader loader(path(), [released](const QString &file) {
        const DatabaseService::DataUsageStats stats = DataUsageLoader::readStatistics(file);
        if (stats.healthCheckCount == 120)
            released.wait();
        return stats;
    });
    std::vector<qint64> shown;
    QObject::connect(&loader, &DataUsageLoader::loaded,
        [&](const DatabaseService::DataUsageStats &stats) { shown.push_back(stats.healthCheckCount); });

    loader.load();
    {
        DatabaseService store(path());
        ASSERT_TRUE(store.initialize());
        ASSERT_TRUE(store.saveMetric(test::healthySample(dateFromSecondsSince1970(1'700'001'000.0))));
    }
    loader.load();
    const bool newestShown = test::waitUntil([&] { return !shown.empty(); });
    release.set_value();
    ASSERT_TRUE(newestShown);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown, std::vector<qint64>{121});
    EXPECT_EQ(loader.droppedResults(), 1);
    EXPECT_FALSE(loader.isLoading());
}

} // namespace
} // namespace tesmar
