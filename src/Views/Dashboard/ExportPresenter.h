#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "Services/ExportFormat.h"
#include "Services/TimeRange.h"

namespace tesmar {

class TimeProviding;

// What the export sheet shows: the format tiles, the time-range chips, the description of the
// chosen format, and the footer (the saved row, the export button's busy or ready face) and the
// error alert.
struct ExportModel {
    struct FormatTile {
        ExportFormat format = ExportFormat::csv;
        QString label; // "CSV"
        QString icon;  // "tablecells"
        bool selected = false;
        bool operator==(const FormatTile &) const = default;
    };
    struct RangeChip {
        TimeRange range = TimeRange::day;
        QString label; // "Last 24 Hours"
        bool selected = false;
        bool operator==(const RangeChip &) const = default;
    };

    std::vector<FormatTile> formats;
    std::vector<RangeChip> ranges;
    QString descriptionTitle; // "CSV (Spreadsheet)"
    QString descriptionText;

    bool exporting = false;
    bool exportEnabled = true;
    QString exportText;                 // "Export" / "Exporting..."
    std::optional<QString> exportIcon;  // "square.and.arrow.up" when ready; a spinner while exporting

    // The button that closes the sheet: "Cancel" until a file has been saved, "Close" from then on
    // (nothing is left to cancel).
    QString closeText;

    bool showsSavedRow = false;
    QString savedText;    // "Export saved!"
    QString revealText;   // "Show in Folder"
    std::optional<QString> savedPath; // the file "Show in Folder" selects
    QString savedFolder;  // "/home/ana/Documents/Tesmar", the folder that holds every file written
    QStringList savedFiles; // the name of every file written (a CSV export writes two)
    // After "Show in Folder" found nothing to show the folder with: where to look instead.
    std::optional<QString> revealNote;

    bool showsError = false;
    QString errorTitle;   // "Export Error"
    QString errorMessage; // "Failed to export data. Please try again."

    bool operator==(const ExportModel &) const = default;
};

// The sheet's state and its transitions: idle, exporting, saved, failed. The export itself runs
// elsewhere (off the main thread); the presenter only hands out the request and takes the answer.
class ExportPresenter {
public:
    struct Request {
        ExportFormat format = ExportFormat::csv;
        TimeRange range = TimeRange::day;
        bool operator==(const Request &) const = default;
    };

    ExportFormat selectedFormat() const { return format_; }
    TimeRange selectedTimeRange() const { return range_; }
    bool isExporting() const { return exporting_; }
    const std::optional<QString> &exportedPath() const { return exportedPath_; }
    bool showsError() const { return showError_; }

    // A different choice than the one exported puts the saved row away: it named other files.
    void selectFormat(ExportFormat format);
    void selectTimeRange(TimeRange range);

    // Starts an export with the choices as they are now, clearing the saved row; nothing while an
    // export is already under way.
    std::optional<Request> beginExport();
    // The outcome: the path of the written file, or nothing when no file was written.
    void finishExport(const std::optional<QString> &path);
    // The alert was closed.
    void dismissError() { showError_ = false; }
    // What came of "Show in Folder": whether a file manager or folder viewer took the request.
    void revealFinished(bool shown);

    ExportModel model() const;

    static QString icon(ExportFormat format);
    static QString descriptionTitle(ExportFormat format);
    static QString descriptionText(ExportFormat format);
    static QString failureMessage();

    // The export job: opens a connection of its own to the store at `storePath`, writes the export
    // into the private export folder and closes the connection. Runs on whatever thread calls it,
    // sharing no connection with any other thread. Nothing when the store cannot be opened or no
    // file was written.
    static std::optional<QString> runExport(const QString &storePath, TimeProviding &clock, Request request);

private:
    ExportFormat format_ = ExportFormat::csv;
    TimeRange range_ = TimeRange::day;
    bool exporting_ = false;
    ExportFormat exportingFormat_ = ExportFormat::csv;
    std::optional<QString> exportedPath_;
    bool savedAny_ = false; // a file has been saved while the sheet is open
    ExportFormat exportedFormat_ = ExportFormat::csv;
    bool revealFailed_ = false;
    bool showError_ = false;
};

} // namespace tesmar
