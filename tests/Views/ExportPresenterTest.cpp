// The export sheet's states and the export job itself, on a scratch store and a scratch export folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "Views/Dashboard/ExportPresenter.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

constexpr double kNow = 1'700'000'000.0;

TEST(ExportSheet, OpensOnCsvAndTheLast24HoursWithNoResult)
{
    const ExportModel model = ExportPresenter().model();
    ASSERT_EQ(model.formats.size(), 3u);
    EXPECT_EQ(model.formats[0], (ExportModel::FormatTile{ExportFormat::csv, QStringLiteral("CSV"), QStringLiteral("tablecells"), true}));
    EXPECT_EQ(model.formats[1], (ExportModel::FormatTile{ExportFormat::json, QStringLiteral("JSON"), QStringLiteral("curlybraces"), false}));
    EXPECT_EQ(model.formats[2], (ExportModel::FormatTile{ExportFormat::report, QStringLiteral("Report"), QStringLiteral("doc.text"), false}));
    ASSERT_EQ(model.ranges.size(), 4u);
    const char *labels[] = {"Last Hour", "Last 24 Hours", "Last 7 Days", "All Data"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(model.ranges[i].label, QString::fromLatin1(labels[i]));
        EXPECT_EQ(model.ranges[i].selected, i == 1);
    }
    EXPECT_EQ(model.descriptionTitle, QStringLiteral("CSV (Spreadsheet)"));
    EXPECT_TRUE(model.descriptionText.startsWith(QStringLiteral("Creates separate CSV files for metrics and events.")));
    EXPECT_FALSE(model.showsSavedRow);
    EXPECT_FALSE(model.showsError);
    EXPECT_TRUE(model.exportEnabled);
    EXPECT_EQ(model.exportText, QStringLiteral("Export"));
    EXPECT_EQ(model.exportIcon, QStringLiteral("square.and.arrow.up"));
}

TEST(ExportSheet, ChoosingAFormatKeepsTheRange)
{
    ExportPresenter presenter;
    presenter.selectTimeRange(TimeRange::week);
    presenter.selectFormat(ExportFormat::json);
    ExportModel model = presenter.model();
    EXPECT_TRUE(model.formats[1].selected);
    EXPECT_FALSE(model.formats[0].selected);
    EXPECT_TRUE(model.ranges[2].selected);
    EXPECT_EQ(model.descriptionTitle, QStringLiteral("JSON (Data)"));
    presenter.selectFormat(ExportFormat::report);
    EXPECT_EQ(presenter.model().descriptionTitle, QStringLiteral("Report (Human Readable)"));
    EXPECT_EQ(presenter.model().descriptionText,
        QStringLiteral("Generates a human-readable Markdown report with statistics, charts descriptions, and event summaries."));
}

TEST(ExportSheet, ExportingSavedAndFailed)
{
    ExportPresenter presenter;
    presenter.selectFormat(ExportFormat::report);
    presenter.selectTimeRange(TimeRange::all);

    // Exporting: the button is busy and a second press asks for nothing.
    const auto request = presenter.beginExport();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request, (ExportPresenter::Request{ExportFormat::report, TimeRange::all}));
    ExportModel model = presenter.model();
    EXPECT_TRUE(model.exporting);
    EXPECT_FALSE(model.exportEnabled);
    EXPECT_EQ(model.exportText, QStringLiteral("Exporting..."));
    EXPECT_EQ(model.exportIcon, std::nullopt);
    EXPECT_FALSE(presenter.beginExport().has_value());

    // Saved.
    presenter.finishExport(QStringLiteral("/run/user/1000/tesmar/tesmar_report_x.md"));
    model = presenter.model();
    EXPECT_FALSE(model.exporting);
    EXPECT_TRUE(model.showsSavedRow);
    EXPECT_EQ(model.savedText, QStringLiteral("Export saved!"));
    EXPECT_EQ(model.revealText, QStringLiteral("Show in Folder"));
    EXPECT_EQ(model.savedPath, QStringLiteral("/run/user/1000/tesmar/tesmar_report_x.md"));
    EXPECT_FALSE(model.showsError);

    EXPECT_EQ(model.savedFolder, QStringLiteral("/run/user/1000/tesmar"));
    EXPECT_EQ(model.savedFiles, QStringList{QStringLiteral("tesmar_report_x.md")});

    // Choosing the same again changes nothing; another choice puts the saved row away (it names
    // files of the earlier choice); a new export clears it at the press too.
    presenter.selectFormat(ExportFormat::report);
    EXPECT_TRUE(presenter.model().showsSavedRow);
    presenter.selectFormat(ExportFormat::csv);
    EXPECT_FALSE(presenter.model().showsSavedRow);
    presenter.selectFormat(ExportFormat::report);
    EXPECT_FALSE(presenter.model().showsSavedRow) << "back to the exported choice: still gone";
    ASSERT_TRUE(presenter.beginExport().has_value());
    presenter.finishExport(QStringLiteral("/run/user/1000/tesmar/tesmar_report_y.md"));
    presenter.selectTimeRange(TimeRange::hour);
    EXPECT_FALSE(presenter.model().showsSavedRow);
    presenter.selectTimeRange(TimeRange::all);
    presenter.selectFormat(ExportFormat::csv);
    ASSERT_TRUE(presenter.beginExport().has_value());
    EXPECT_FALSE(presenter.model().showsSavedRow);

    // Failed: the alert, no saved row, the button ready again, the choices kept.
    presenter.finishExport(std::nullopt);
    model = presenter.model();
    EXPECT_TRUE(model.showsError);
    EXPECT_EQ(model.errorTitle, QStringLiteral("Export Error"));
    EXPECT_EQ(model.errorMessage, QStringLiteral("Failed to export data. Please try again."));
    EXPECT_FALSE(model.showsSavedRow);
    EXPECT_TRUE(model.exportEnabled);
    EXPECT_TRUE(model.formats[0].selected);
    EXPECT_TRUE(model.ranges[3].selected);
    presenter.dismissError();
    EXPECT_FALSE(presenter.model().showsError);

    // An empty path is no file either.
    ASSERT_TRUE(presenter.beginExport().has_value());
    presenter.finishExport(QString());
    EXPECT_TRUE(presenter.model().showsError);
}

// Found in use: the sheet still offered "Cancel" after the file was saved. Once a file is saved
// nothing is left to cancel: "Close", also when the choices change or a later export fails.
TEST(ExportSheet, TheSheetOffersCloseOnceAFileIsSaved)
{
    ExportPresenter presenter;
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Cancel"));
    ASSERT_TRUE(presenter.beginExport().has_value());
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Cancel")) << "while exporting";
    presenter.finishExport(std::nullopt);
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Cancel")) << "nothing was saved";
    presenter.dismissError();

    ASSERT_TRUE(presenter.beginExport().has_value());
    presenter.finishExport(QStringLiteral("/run/user/1000/tesmar/tesmar_metrics_x.csv"));
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Close"));
    presenter.selectFormat(ExportFormat::json);
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Close")) << "the file saved is still there";
    ASSERT_TRUE(presenter.beginExport().has_value());
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Close"));
    presenter.finishExport(std::nullopt);
    EXPECT_EQ(presenter.model().closeText, QStringLiteral("Close"));
}

// "Show in Folder" with nothing to show the folder: the sheet says so, next to the folder's path.
TEST(ExportSheet, ARevealThatShowedNothingSaysWhereToLook)
{
    ExportPresenter presenter;
    ASSERT_TRUE(presenter.beginExport().has_value());
    presenter.finishExport(QStringLiteral("/run/user/1000/tesmar/tesmar_metrics_2024-01-01_120000.csv"));
    ExportModel model = presenter.model();
    EXPECT_EQ(model.savedFiles,
        (QStringList{QStringLiteral("tesmar_metrics_2024-01-01_120000.csv"), QStringLiteral("tesmar_events_2024-01-01_120000.csv")}));
    EXPECT_EQ(model.revealNote, std::nullopt);

    presenter.revealFinished(true);
    EXPECT_EQ(presenter.model().revealNote, std::nullopt);
    presenter.revealFinished(false);
    model = presenter.model();
    ASSERT_TRUE(model.revealNote.has_value());
    EXPECT_TRUE(model.revealNote->startsWith(QStringLiteral("No file manager could show the folder.")));
    EXPECT_EQ(model.savedFolder, QStringLiteral("/run/user/1000/tesmar"));

    // A new export starts without the note.
    ASSERT_TRUE(presenter.beginExport().has_value());
    presenter.finishExport(QStringLiteral("/run/user/1000/tesmar/tesmar_metrics_2024-01-01_120500.csv"));
    EXPECT_EQ(presenter.model().revealNote, std::nullopt);
}

class ExportJob : public testing::Test {
protected:
    void SetUp() override
    {
        DatabaseService store(storePath, clock);
        ASSERT_TRUE(store.initialize());
        for (int i = 0; i < 30; ++i) {
            NetworkMetric m;
            m.id = newUuid();
            m.timestamp = dateFromSecondsSince1970(kNow - 60.0 * i);
            m.gatewayReachable = m.internetReachable = m.httpSuccess = m.dnsSuccess = true;
            m.internetLatencyMs = 20 + i;
            ASSERT_TRUE(store.saveMetric(m));
        }
    }

    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    QString storePath = dir.file(QStringLiteral("metrics.db"));
};

// Each format writes its file into the private export folder in the user's documents, which the
// session does not remove at logout.
TEST_F(ExportJob, WritesEveryFormatIntoThePrivateFolder)
{
    const QString folder = QDir::homePath() + QStringLiteral("/Documents/Tesmar");
    const struct {
        ExportFormat format;
        const char *prefix;
        const char *suffix;
    } cases[] = {
        {ExportFormat::csv, "tesmar_metrics_", ".csv"},
        {ExportFormat::json, "tesmar_export_", ".json"},
        {ExportFormat::report, "tesmar_report_", ".md"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto path = ExportPresenter::runExport(storePath, clock, {c.format, TimeRange::hour});
        ASSERT_TRUE(path.has_value());
        const QFileInfo file(*path);
        EXPECT_EQ(file.absolutePath(), folder);
        EXPECT_TRUE(file.fileName().startsWith(QString::fromLatin1(c.prefix)));
        EXPECT_TRUE(file.fileName().endsWith(QString::fromLatin1(c.suffix)));
        EXPECT_GT(file.size(), 0);
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The sheet names every file the export wrote, and each is there.
        ExportPresenter presenter;
        presenter.selectFormat(c.format);
        ASSERT_TRUE(presenter.beginExport().has_value());
        presenter.finishExport(path);
        const ExportModel model = presenter.model();
        EXPECT_EQ(model.savedFiles.size(), c.format == ExportFormat::csv ? 2 : 1);
        for (const QString &name : model.savedFiles)
            EXPECT_TRUE(QFileInfo(QDir(model.savedFolder).filePath(name)).isFile()) << name.toStdString();
    }
}

TEST_F(ExportJob, AStoreThatCannotBeOpenedOrAFolderThatCannotBeMadeIsNoFile)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExportPresenter::runExport(dir.path(), clock, {ExportFormat::json, TimeRange::all}), std::nullopt);

    // A file where the export folder should be: no folder can be made there.
    const QByteArray home = qgetenv("HOME");
    test::ScratchDir blocked;
    {
        QDir().mkpath(blocked.file(QStringLiteral("Documents")));
        QFile(blocked.file(QStringLiteral("Documents/Tesmar"))).open(QIODevice::WriteOnly);
    }
    qputenv("HOME", QFile::encodeName(blocked.path()));
    const auto path = ExportPresenter::runExport(storePath, clock, {ExportFormat::csv, TimeRange::day});
    qputenv("HOME", home);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(path, std::nullopt);
    EXPECT_NE(log.find("[Export]"), std::string::npos) << log;
}

} // namespace
} // namespace tesmar
