#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "Models/EventLinks.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Platform/PrivateFolder.h"
#include "Services/DatabaseService.h"
#include "Services/ExportFormat.h"
#include "Services/StoredEventLinks.h"
#include "Services/TimeRange.h"
#include "Utilities/Cancellation.h"
#include "Utilities/Date.h"

namespace tesmar {

// Writes the monitoring history as files: two CSV tables, one JSON document or a Markdown report.
//
// Rows are streamed from their source straight into the file, so memory stays flat however long
// the history is: every sample and event of the range goes in. Files are written with mode 0600 to
// a temporary file that then takes its name (a file appears whole or not at all), every step
// relative to the open folder (PrivateFolder), so no link can send them elsewhere. Each export gets names of its own: a second
// export in the same second is named "..._<timestamp>-2.csv" and so on, never over the first. Any
// failure (source, open, write, commit) gives no result and one "[Export] ..." log line; a success
// gives the path of the file to show.
//
// CSV and JSON hold the stored texts. The report tells the events it lists in the words of the link
// each happened on (LinkWording): a router lost on a wired link is a "Local Network Drop".
class DataExporter {
public:
    using MetricVisitor = std::function<void(const NetworkMetric &)>;
    using EventVisitor = std::function<void(const NetworkEvent &)>;
    // Hands every row to the visitor in export order (samples oldest first, events newest first);
    // false when reading failed.
    using MetricSource = std::function<bool(const MetricVisitor &)>;
    using EventSource = std::function<bool(const EventVisitor &)>;

    // Events listed one by one in the report (the newest).
    static constexpr int reportEventLimit = 20;

    // `now` is the moment of the export: file names, "exported_at" and "Generated:".
    DataExporter(MetricSource metrics, EventSource events, Date now);

    // The rows of a store for the range: every sample and every event of the window ("All Data":
    // of the whole history). The report tells each event it lists in the words of the link it
    // happened on, as the store's samples and `interfaceLink` tell it (StoredEventLinks).
    static DataExporter forStore(DatabaseService &store, TimeRange range,
        StoredEventLinks::InterfaceLink interfaceLink = StoredEventLinks::systemLink);
    // Rows held in memory, already in export order; `links` the links the events happened on.
    static DataExporter forRecords(std::vector<NetworkMetric> metrics, std::vector<NetworkEvent> events, Date now,
        EventLinks links = {});

    // Once `cancellation` is cancelled (Tesmar quits) an export under way stops, writes nothing
    // more and leaves no file, not even a part of one. forStore() takes the store's.
    void setCancellation(Cancellation cancellation) { cancellation_ = std::move(cancellation); }

    std::optional<QString> write(ExportFormat format, const PrivateFolder &folder) const;
    // Into the folder at `directory` (a link in its place is refused).
    std::optional<QString> write(ExportFormat format, const QString &directory) const;

    // "tesmar_metrics_<timestamp>.csv" (returned) and "tesmar_events_<timestamp>.csv" beside it
    // (both with the same "-N" when the names were taken).
    std::optional<QString> exportCSV(const PrivateFolder &folder) const;
    std::optional<QString> exportCSV(const QString &directory) const;
    // Every file an export in `format` wrote, given the path it returned: that file, and for CSV
    // the events table beside it.
    static QStringList writtenFiles(ExportFormat format, const QString &shownPath);
    // "tesmar_export_<timestamp>.json"
    std::optional<QString> exportJSON(const PrivateFolder &folder) const;
    std::optional<QString> exportJSON(const QString &directory) const;
    // "tesmar_report_<timestamp>.md"
    std::optional<QString> exportReport(const PrivateFolder &folder) const;
    std::optional<QString> exportReport(const QString &directory) const;

    // A control character as its visible stand-in from the Control Pictures block (NUL "␀",
    // ESC "␛", DEL "␡"); any other character as it is. Exported text is read by people and by
    // tools that take a NUL or an escape byte for a binary file or a terminal command.
    static QChar controlPicture(QChar c);
    // One CSV field of text: control characters other than tab, CR and LF become their pictures, a
    // leading = + - @ tab or CR is defused with a single quote, and the field is quoted (inner
    // quotes doubled) when it holds a comma, quote, CR or LF, or always with `alwaysQuote`.
    static void appendCsvText(std::string &out, const QString &text, bool alwaysQuote);
    // Text that renders as itself in Markdown: line breaks and tabs become spaces, other control
    // characters their pictures, and characters that could start markup (links, images, emphasis,
    // code, headings, HTML, tables) are backslash-escaped.
    static QString markdownEscaped(const QString &text);
    // A JSON string literal, quotes included.
    static void appendJsonString(std::string &out, const QString &text);

private:
    static std::optional<PrivateFolder> openFolder(const QString &directory);
    void logReadFailure(const char *what) const;

    MetricSource metrics_;
    EventSource events_;
    // The links of the events a report lists, asked for once the rows have been read.
    std::function<EventLinks(const std::vector<NetworkEvent> &)> links_;
    Date now_;
    Cancellation cancellation_;
};

} // namespace tesmar
