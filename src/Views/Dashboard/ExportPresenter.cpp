#include "Views/Dashboard/ExportPresenter.h"

#include <QDir>
#include <QFileInfo>

#include "Services/DataExporter.h"
#include "Utilities/Cancellation.h"
#include "Services/DatabaseService.h"

namespace tesmar {

void ExportPresenter::selectFormat(ExportFormat format)
{
    if (format == format_)
        return;
    format_ = format;
    exportedPath_.reset();
}

void ExportPresenter::selectTimeRange(TimeRange range)
{
    if (range == range_)
        return;
    range_ = range;
    exportedPath_.reset();
}

std::optional<ExportPresenter::Request> ExportPresenter::beginExport()
{
    if (exporting_)
        return std::nullopt;
    exporting_ = true;
    exportingFormat_ = format_;
    exportedPath_.reset();
    showError_ = false;
    return Request{format_, range_};
}

void ExportPresenter::finishExport(const std::optional<QString> &path)
{
    exporting_ = false;
    revealFailed_ = false;
    if (path && !path->isEmpty()) {
        exportedPath_ = path;
        savedAny_ = true;
        exportedFormat_ = exportingFormat_;
        showError_ = false;
    } else {
        exportedPath_.reset();
        showError_ = true;
    }
}

void ExportPresenter::revealFinished(bool shown)
{
    if (exportedPath_)
        revealFailed_ = !shown;
}

ExportModel ExportPresenter::model() const
{
    ExportModel m;
    for (const ExportFormat format : EnumCases<ExportFormat>::values)
        m.formats.push_back({format, text(format), icon(format), format == format_});
    for (const TimeRange range : EnumCases<TimeRange>::values)
        m.ranges.push_back({range, text(range), range == range_});
    m.descriptionTitle = descriptionTitle(format_);
    m.descriptionText = descriptionText(format_);

    m.exporting = exporting_;
    m.exportEnabled = !exporting_;
    m.exportText = exporting_ ? QStringLiteral("Exporting...") : QStringLiteral("Export");
    if (!exporting_)
        m.exportIcon = QStringLiteral("square.and.arrow.up");

    m.closeText = savedAny_ ? QStringLiteral("Close") : QStringLiteral("Cancel");

    m.showsSavedRow = exportedPath_.has_value();
    m.savedText = QStringLiteral("Export saved!");
    m.revealText = QStringLiteral("Show in Folder");
    m.savedPath = exportedPath_;
    if (exportedPath_) {
        m.savedFolder = QDir::toNativeSeparators(QFileInfo(*exportedPath_).absolutePath());
        for (const QString &file : DataExporter::writtenFiles(exportedFormat_, *exportedPath_))
            m.savedFiles << QFileInfo(file).fileName();
        if (revealFailed_)
            m.revealNote = QStringLiteral("No file manager could show the folder. Open it yourself; its path is above.");
    }

    m.showsError = showError_;
    m.errorTitle = QStringLiteral("Export Error");
    m.errorMessage = showError_ ? failureMessage() : QString();
    return m;
}

QString ExportPresenter::icon(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv: return QStringLiteral("tablecells");
    case ExportFormat::json: return QStringLiteral("curlybraces");
    case ExportFormat::report: return QStringLiteral("doc.text");
    }
    return {};
}

QString ExportPresenter::descriptionTitle(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv: return QStringLiteral("CSV (Spreadsheet)");
    case ExportFormat::json: return QStringLiteral("JSON (Data)");
    case ExportFormat::report: return QStringLiteral("Report (Human Readable)");
    }
    return {};
}

QString ExportPresenter::descriptionText(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv:
        return QStringLiteral("Creates separate CSV files for metrics and events. Ideal for importing into spreadsheet "
                              "applications like Excel or Google Sheets.");
    case ExportFormat::json:
        return QStringLiteral("Exports all data as a single JSON file. Best for programmatic analysis or archiving.");
    case ExportFormat::report:
        return QStringLiteral("Generates a human-readable Markdown report with statistics, charts descriptions, and "
                              "event summaries.");
    }
    return {};
}

QString ExportPresenter::failureMessage()
{
    return QStringLiteral("Failed to export data. Please try again.");
}

std::optional<QString> ExportPresenter::runExport(const QString &storePath, TimeProviding &clock, Request request)
{
    DatabaseService store(storePath, clock);
    // Quitting stops the export, which then leaves no file.
    store.setCancellation(Cancellation::applicationQuit());
    if (!store.initialize())
        return std::nullopt;
    return store.exportData(request.format, request.range);
}

} // namespace tesmar
