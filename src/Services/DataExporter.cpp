#include "Services/DataExporter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "Platform/AppPaths.h"
#include "Platform/PrivateFile.h"
#include "Platform/PrivateFolder.h"
#include "Models/LinkWording.h"
#include "Services/DatabaseService.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

void log(const QString &message)
{
    QTextStream(stdout) << "[Export] " << message << Qt::endl;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A file of the export: written in chunks to a temporary file of the folder that then takes the
// file's name, so a large export never sits in memory whole and a failed one leaves nothing behind.
// Every step is taken relative to the open folder.
class ExportFile {
public:
    // Once `cancellation` is cancelled nothing more is written and the file is not saved.
    ExportFile(const PrivateFolder &folder, QString name, const Cancellation &cancellation)
        : folder_(folder), name_(std::move(name)), cancellation_(cancellation)
    {
    }
    ~ExportFile() { discard(); }

    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    QString path() const { return folder_.filePath(name_); }

    bool open()
    {
        fd_ = folder_.createTemporaryFile(name_, &temporary_);
        if (fd_ < 0) {
            log(QStringLiteral("Could not create %1: %2").arg(path(), errorText(errno)));
            return false;
        }
        buffer_.reserve(kChunk + 64 * 1024);
        return true;
    }

    // Rows are appended here; the chunk goes to the file once it is large enough.
    std::string &buffer() { return buffer_; }

    void flushIfFull()
    {
        if (buffer_.size() >= kChunk)
            flush();
    }

    // The file takes its name (replacing the empty file that held the name).
    bool commit()
    {
        flush();
        if (!failed_ && cancellation_.isCancelled()) {
            log(QStringLiteral("Stopped: Tesmar is quitting; %1 was not saved").arg(path()));
            failed_ = true;
        }
        if (!failed_ && ::fsync(fd_) != 0) {
            log(QStringLiteral("Could not write %1: %2").arg(path(), errorText(errno)));
            failed_ = true;
        }
        if (failed_) {
            discard();
            return false;
        }
        ::close(fd_);
        fd_ = -1;
        if (const int error = folder_.rename(temporary_, name_)) {
            log(QStringLiteral("Could not save %1: %2").arg(path(), errorText(error)));
            discard();
            return false;
        }
        temporary_.clear();
        return true;
    }

    // Discards everything written (the name is left as it was).
    void cancel()
    {
        buffer_.clear();
        discard();
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;

    void flush()
    {
        if (buffer_.empty() || failed_ || fd_ < 0)
            return;
        if (cancellation_.isCancelled()) {
            log(QStringLiteral("Stopped: Tesmar is quitting; %1 was not saved").arg(path()));
            failed_ = true;
            buffer_.clear();
            return;
        }
        if (const int error = PrivateFile::writeAll(fd_, buffer_.data(), buffer_.size())) {
            log(QStringLiteral("Could not write %1: %2").arg(path(), errorText(error)));
            failed_ = true;
        }
        buffer_.clear();
    }

    void discard()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!temporary_.isEmpty())
            folder_.remove(temporary_);
        temporary_.clear();
    }

    const PrivateFolder &folder_;
    QString name_;
    QString temporary_;
    int fd_ = -1;
    const Cancellation cancellation_;
    std::string buffer_;
    bool failed_ = false;
};

QString fileName(const QString &prefix, Date now, const QString &suffix, int copy)
{
    QString name = QStringLiteral("tesmar_") + prefix + QLatin1Char('_') + DateFormatters::fileTimestamp(now);
    if (copy > 1)
        name += QLatin1Char('-') + QString::number(copy);
    return name + suffix;
}

// Names of one export that no other export has: for each (prefix, suffix) the first free
// "tesmar_<prefix>_<timestamp>[-N]<suffix>", the same N for all. Each name is taken at once by
// creating an empty owner-only file exclusively (the export replaces it whole when it succeeds),
// so two exports in the same second never share a name, even when they run side by side.
class ReservedNames {
public:
    static constexpr int maxCopies = 1000;

    ReservedNames(const PrivateFolder &folder, Date now, std::initializer_list<std::pair<QString, QString>> files)
        : folder_(folder)
    {
        for (int copy = 1; copy <= maxCopies && names_.empty(); ++copy) {
            std::vector<QString> taken;
            bool clash = false;
            for (const auto &[prefix, suffix] : files) {
                const QString name = fileName(prefix, now, suffix, copy);
                const int fd = folder_.createFile(name);
                if (fd < 0) {
                    clash = errno == EEXIST;
                    if (!clash)
                        log(QStringLiteral("Could not create %1: %2").arg(folder_.filePath(name), errorText(errno)));
                    break;
                }
                ::close(fd);
                taken.push_back(name);
            }
            if (taken.size() == files.size()) {
                names_ = std::move(taken);
                break;
            }
            for (const QString &name : taken)
                folder_.remove(name);
            if (!clash)
                break;
        }
    }

    // Removes the names not written (all of them until keep() is called).
    ~ReservedNames()
    {
        for (const QString &name : names_)
            folder_.remove(name);
    }

    ReservedNames(const ReservedNames &) = delete;
    ReservedNames &operator=(const ReservedNames &) = delete;

    bool ok() const { return !names_.empty(); }
    const QString &name(std::size_t index) const { return names_.at(index); }
    // The export was written: its files stay.
    void keep() { names_.clear(); }

private:
    const PrivateFolder &folder_;
    std::vector<QString> names_;
};

void appendBool(std::string &out, bool value) { out.append(value ? "true" : "false"); }

void appendText(std::string &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void appendInteger(std::string &out, long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The 36-character upper-case form of uuidText(), without temporary strings.
void appendUuid(std::string &out, const QUuid &id)
{
    static const char hex[] = "0123456789ABCDEF";
    auto put = [&out](unsigned long long value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(hex[(value >> shift) & 0xF]);
    };
    put(id.data1, 8);
    out.push_back('-');
    put(id.data2, 4);
    out.push_back('-');
    put(id.data3, 4);
    out.push_back('-');
    put(id.data4[0], 2);
    put(id.data4[1], 2);
    out.push_back('-');
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
}

// --- CSV ---------------------------------------------------------------------------------------

void appendMetricCsv(std::string &out, const NetworkMetric &m)
{
    DateFormatters::appendIso8601(out, m.timestamp);
    out.push_back(',');
    appendBool(out, m.gatewayReachable);
    out.push_back(',');
    appendBool(out, m.internetReachable);
    out.push_back(',');
    NumberFormatters::appendPlainNumber(out, m.gatewayLatencyMs.value_or(0));
    out.push_back(',');
    NumberFormatters::appendPlainNumber(out, m.internetLatencyMs.value_or(0));
    out.push_back(',');
    NumberFormatters::appendPlainNumber(out, m.packetLossPercent);
    out.push_back(',');
    NumberFormatters::appendPlainNumber(out, m.jitterMs.value_or(0));
    out.push_back(',');
    appendInteger(out, m.httpStatusCode.value_or(0));
    out.push_back(',');
    NumberFormatters::appendPlainNumber(out, m.httpResponseTimeMs.value_or(0));
    out.push_back(',');
    NumberFormatters::appendPlainNumber(out, m.dnsResolutionTimeMs.value_or(0));
    out.push_back(',');
    if (m.ssid)
        DataExporter::appendCsvText(out, *m.ssid, false);
    out.push_back('\n');
}

void appendEventCsv(std::string &out, const NetworkEvent &e)
{
    DateFormatters::appendIso8601(out, e.startTime);
    out.push_back(',');
    if (e.endTime)
        DateFormatters::appendIso8601(out, *e.endTime);
    out.push_back(',');
    appendText(out, text(e.eventType));
    out.push_back(',');
    appendText(out, text(e.severity));
    out.push_back(',');
    appendText(out, text(e.likelyCause));
    out.push_back(',');
    DataExporter::appendCsvText(out, e.details, true);
    out.push_back('\n');
}

// --- JSON --------------------------------------------------------------------------------------

// Writes one object member per line at a fixed indentation.
class JsonObjectWriter {
public:
    JsonObjectWriter(std::string &out, const char *indent) : out_(out), indent_(indent) {}

    void key(const char *name)
    {
        out_.append(first_ ? "\n" : ",\n");
        first_ = false;
        out_.append(indent_);
        out_.push_back('"');
        out_.append(name);
        out_.append("\": ");
    }

    void text(const char *name, const QString &value)
    {
        key(name);
        DataExporter::appendJsonString(out_, value);
    }

    void date(const char *name, Date value)
    {
        key(name);
        out_.push_back('"');
        DateFormatters::appendIso8601(out_, value);
        out_.push_back('"');
    }

    void boolean(const char *name, bool value)
    {
        key(name);
        appendBool(out_, value);
    }

    // JSON has no NaN or infinity: such a value (only a damaged row could hold one) is null.
    void number(const char *name, double value)
    {
        key(name);
        if (std::isfinite(value))
            NumberFormatters::appendPlainNumber(out_, value);
        else
            out_.append("null");
    }

    void integer(const char *name, qint64 value)
    {
        key(name);
        appendInteger(out_, value);
    }

    void uuid(const char *name, const QUuid &value)
    {
        key(name);
        out_.push_back('"');
        appendUuid(out_, value);
        out_.push_back('"');
    }

    void number(const char *name, const std::optional<double> &value)
    {
        if (value)
            number(name, *value);
    }

private:
    std::string &out_;
    const char *indent_;
    bool first_ = true;
};

void appendMetricJson(std::string &out, const NetworkMetric &m)
{
    out.append("    {");
    JsonObjectWriter o(out, "      ");
    o.uuid("id", m.id);
    o.date("timestamp", m.timestamp);
    o.boolean("gateway_reachable", m.gatewayReachable);
    o.boolean("internet_reachable", m.internetReachable);
    o.number("gateway_latency_ms", m.gatewayLatencyMs);
    o.number("internet_latency_ms", m.internetLatencyMs);
    o.number("packet_loss_percent", m.packetLossPercent);
    o.number("jitter_ms", m.jitterMs);
    if (m.httpStatusCode)
        o.integer("http_status_code", *m.httpStatusCode);
    o.number("http_response_time_ms", m.httpResponseTimeMs);
    o.boolean("http_success", m.httpSuccess);
    o.number("dns_resolution_time_ms", m.dnsResolutionTimeMs);
    o.boolean("dns_success", m.dnsSuccess);
    if (m.ssid)
        o.text("ssid", *m.ssid);
    out.append("\n    }");
}

void appendEventJson(std::string &out, const NetworkEvent &e)
{
    out.append("    {");
    JsonObjectWriter o(out, "      ");
    o.uuid("id", e.id);
    o.date("start_time", e.startTime);
    if (e.endTime)
        o.date("end_time", *e.endTime);
    o.text("event_type", text(e.eventType));
    o.text("severity", text(e.severity));
    o.text("likely_cause", text(e.likelyCause));
    o.text("details", e.details);
    o.number("trigger_value", e.triggerValue);
    o.number("threshold_value", e.thresholdValue);
    out.append("\n    }");
}

// Streams the items of one array member; writes "[]" when there are none.
template <typename Record> class JsonArrayWriter {
public:
    JsonArrayWriter(ExportFile &file, const char *name, void (*append)(std::string &, const Record &))
        : file_(file), append_(append)
    {
        file_.buffer().append("  \"");
        file_.buffer().append(name);
        file_.buffer().append("\": [");
    }

    void operator()(const Record &record)
    {
        std::string &out = file_.buffer();
        out.append(count_ == 0 ? "\n" : ",\n");
        append_(out, record);
        ++count_;
        file_.flushIfFull();
    }

    void finish() { file_.buffer().append(count_ == 0 ? "]" : "\n  ]"); }

    qint64 count() const { return count_; }

private:
    ExportFile &file_;
    void (*append_)(std::string &, const Record &);
    qint64 count_ = 0;
};

// --- Markdown report ---------------------------------------------------------------------------

struct ReportFigures {
    qint64 samples = 0;
    qint64 connected = 0;
    std::optional<Date> first;
    std::optional<Date> last;
    qint64 latencies = 0;
    double latencySum = 0;
    double latencyMin = std::numeric_limits<double>::infinity();
    double latencyMax = -std::numeric_limits<double>::infinity();

    qint64 events = 0;
    qint64 drops = 0;
    std::vector<NetworkEvent> newest;

    void add(const NetworkMetric &m)
    {
        ++samples;
        if (m.internetReachable)
            ++connected;
        if (!first)
            first = m.timestamp;
        last = m.timestamp;
        if (m.internetLatencyMs) {
            const double v = *m.internetLatencyMs;
            ++latencies;
            latencySum += v;
            latencyMin = std::min(latencyMin, v);
            latencyMax = std::max(latencyMax, v);
        }
    }

    void add(const NetworkEvent &e)
    {
        ++events;
        if (isDrop(e.eventType))
            ++drops;
        if (newest.size() < static_cast<std::size_t>(DataExporter::reportEventLimit))
            newest.push_back(e);
    }
};

QString oneDecimal(double value) { return NumberFormatters::fixed(value, 1); }

QString reportText(const ReportFigures &f, Date now, const EventLinks &links)
{
    QString out;
    out += QStringLiteral("# Tesmar Network Report\n\n");
    out += QStringLiteral("Generated: ") + DateFormatters::readable(now) + QStringLiteral("\n\n");
    out += QStringLiteral("## Summary\n\n");
    out += QStringLiteral("- Total health checks: ") + QString::number(f.samples) + QLatin1Char('\n');
    out += QStringLiteral("- Total events: ") + QString::number(f.events) + QLatin1Char('\n');
    if (f.first && f.last) {
        out += QStringLiteral("- Time range: ") + DateFormatters::readable(*f.first) + QStringLiteral(" to ")
            + DateFormatters::readable(*f.last) + QLatin1Char('\n');
    }
    const double uptime = static_cast<double>(f.connected) / static_cast<double>(std::max<qint64>(f.samples, 1)) * 100.0;
    out += QStringLiteral("- Uptime: ") + oneDecimal(uptime) + QStringLiteral("%\n\n");

    if (f.latencies > 0) {
        out += QStringLiteral("## Latency Statistics\n\n");
        out += QStringLiteral("- Average: ") + oneDecimal(f.latencySum / static_cast<double>(f.latencies))
            + QStringLiteral(" ms\n");
        out += QStringLiteral("- Minimum: ") + oneDecimal(f.latencyMin) + QStringLiteral(" ms\n");
        out += QStringLiteral("- Maximum: ") + oneDecimal(f.latencyMax) + QStringLiteral(" ms\n\n");
    }

    if (f.events > 0) {
        out += QStringLiteral("## Events\n\n");
        out += QStringLiteral("- Drops: ") + QString::number(f.drops) + QLatin1Char('\n');
        out += QStringLiteral("- Dips: ") + QString::number(f.events - f.drops) + QStringLiteral("\n\n");
        out += QStringLiteral("### Recent Events\n\n");
        // Each in the words of the link it happened on (the tables keep the stored texts).
        for (const NetworkEvent &e : f.newest) {
            const ConnectionType link = links.of(e);
            out += QStringLiteral("- **") + LinkWording::eventTitle(e.eventType, link) + QStringLiteral("** (")
                + text(e.severity) + QStringLiteral(") at ") + DateFormatters::readable(e.startTime)
                + QStringLiteral(" - Duration: ") + e.durationString() + QLatin1Char('\n');
            out += QStringLiteral("  - Cause: ") + LinkWording::causeText(e.likelyCause, link) + QLatin1Char('\n');
            out += QStringLiteral("  - Details: ") + DataExporter::markdownEscaped(LinkWording::eventDetails(e, link))
                + QStringLiteral("\n\n");
        }
    }
    return out;
}

} // namespace

DataExporter::DataExporter(MetricSource metrics, EventSource events, Date now)
    : metrics_(std::move(metrics)), events_(std::move(events)), now_(now)
{
}

void DataExporter::logReadFailure(const char *what) const
{
    if (cancellation_.isCancelled())
        log(QStringLiteral("Stopped: Tesmar is quitting; nothing was exported"));
    else
        log(QStringLiteral("Reading the %1 failed; nothing was exported").arg(QLatin1String(what)));
}

DataExporter DataExporter::forStore(DatabaseService &store, TimeRange range, StoredEventLinks::InterfaceLink interfaceLink)
{
    MetricSource metrics = [&store, range](const MetricVisitor &visit) {
        const std::optional<int> window = range == TimeRange::all ? std::nullopt : std::optional<int>(hours(range));
        return store.forEachMetric(window, DatabaseService::unlimited, visit);
    };
    EventSource events = [&store, range](const EventVisitor &visit) { return store.forEachEvent(hours(range), visit); };
    DataExporter exporter(std::move(metrics), std::move(events), store.clock().now());
    // Asked for the few events a report lists, after the rows have been read.
    auto finder = std::make_shared<StoredEventLinks>(std::move(interfaceLink));
    exporter.links_ = [&store, finder](const std::vector<NetworkEvent> &listed) {
        EventLinks links;
        for (const NetworkEvent &e : listed) {
            if (LinkWording::speaksOfLink(e))
                links.set(e.id, finder->of(store, e));
        }
        return links;
    };
    if (store.cancellation())
        exporter.setCancellation(*store.cancellation());
    return exporter;
}

DataExporter DataExporter::forRecords(std::vector<NetworkMetric> metrics, std::vector<NetworkEvent> events, Date now,
    EventLinks links)
{
    auto m = std::make_shared<const std::vector<NetworkMetric>>(std::move(metrics));
    auto e = std::make_shared<const std::vector<NetworkEvent>>(std::move(events));
    DataExporter exporter(
        [m](const MetricVisitor &visit) {
            for (const NetworkMetric &metric : *m)
                visit(metric);
            return true;
        },
        [e](const EventVisitor &visit) {
            for (const NetworkEvent &event : *e)
                visit(event);
            return true;
        },
        now);
    exporter.links_ = [links = std::move(links)](const std::vector<NetworkEvent> &) { return links; };
    return exporter;
}

std::optional<QString> DataExporter::write(ExportFormat format, const PrivateFolder &folder) const
{
    switch (format) {
    case ExportFormat::csv: return exportCSV(folder);
    case ExportFormat::json: return exportJSON(folder);
    case ExportFormat::report: return exportReport(folder);
    }
    return std::nullopt;
}

std::optional<QString> DataExporter::write(ExportFormat format, const QString &directory) const
{
    const std::optional<PrivateFolder> folder = openFolder(directory);
    return folder ? write(format, *folder) : std::nullopt;
}

std::optional<QString> DataExporter::exportCSV(const QString &directory) const
{
    const std::optional<PrivateFolder> folder = openFolder(directory);
    return folder ? exportCSV(*folder) : std::nullopt;
}

std::optional<QString> DataExporter::exportJSON(const QString &directory) const
{
    const std::optional<PrivateFolder> folder = openFolder(directory);
    return folder ? exportJSON(*folder) : std::nullopt;
}

std::optional<QString> DataExporter::exportReport(const QString &directory) const
{
    const std::optional<PrivateFolder> folder = openFolder(directory);
    return folder ? exportReport(*folder) : std::nullopt;
}

std::optional<PrivateFolder> DataExporter::openFolder(const QString &directory)
{
    QString reason;
    std::optional<PrivateFolder> folder = PrivateFolder::open(directory, &reason);
    if (!folder)
        log(QStringLiteral("Could not write the export: ") + reason);
    return folder;
}

QStringList DataExporter::writtenFiles(ExportFormat format, const QString &shownPath)
{
    if (shownPath.isEmpty())
        return {};
    const QFileInfo shown(shownPath);
    const QString metricsPrefix = QStringLiteral("tesmar_metrics_");
    if (format != ExportFormat::csv || !shown.fileName().startsWith(metricsPrefix))
        return {shownPath};
    // Both tables carry the same moment in their names (see exportCSV).
    return {shownPath, shown.dir().filePath(QStringLiteral("tesmar_events_") + shown.fileName().mid(metricsPrefix.size()))};
}

std::optional<QString> DataExporter::exportCSV(const PrivateFolder &folder) const
{
    ReservedNames names(folder, now_,
        {{QStringLiteral("metrics"), QStringLiteral(".csv")}, {QStringLiteral("events"), QStringLiteral(".csv")}});
    if (!names.ok())
        return std::nullopt;
    ExportFile metricsFile(folder, names.name(0), cancellation_);
    if (!metricsFile.open())
        return std::nullopt;
    metricsFile.buffer().append("timestamp,gateway_reachable,internet_reachable,gateway_latency_ms,internet_latency_ms,"
                                "packet_loss_percent,jitter_ms,http_status,http_response_ms,dns_time_ms,ssid\n");
    const bool metricsRead = metrics_([&metricsFile](const NetworkMetric &m) {
        appendMetricCsv(metricsFile.buffer(), m);
        metricsFile.flushIfFull();
    });
    if (!metricsRead) {
        logReadFailure("health checks");
        metricsFile.cancel();
        return std::nullopt;
    }

    ExportFile eventsFile(folder, names.name(1), cancellation_);
    if (!eventsFile.open()) {
        metricsFile.cancel();
        return std::nullopt;
    }
    eventsFile.buffer().append("start_time,end_time,event_type,severity,likely_cause,details\n");
    const bool eventsRead = events_([&eventsFile](const NetworkEvent &e) {
        appendEventCsv(eventsFile.buffer(), e);
        eventsFile.flushIfFull();
    });
    if (!eventsRead) {
        logReadFailure("events");
        eventsFile.cancel();
        metricsFile.cancel();
        return std::nullopt;
    }

    // The events file first: the metrics file is the one shown, so it only appears with its partner.
    if (!eventsFile.commit()) {
        metricsFile.cancel();
        return std::nullopt;
    }
    if (!metricsFile.commit())
        return std::nullopt; // both names are given up, the events file with them
    names.keep();
    return metricsFile.path();
}

std::optional<QString> DataExporter::exportJSON(const PrivateFolder &folder) const
{
    ReservedNames names(folder, now_, {{QStringLiteral("export"), QStringLiteral(".json")}});
    if (!names.ok())
        return std::nullopt;
    ExportFile file(folder, names.name(0), cancellation_);
    if (!file.open())
        return std::nullopt;
    std::string &out = file.buffer();
    out.append("{\n  \"exported_at\": \"");
    DateFormatters::appendIso8601(out, now_);
    out.append("\",\n");

    JsonArrayWriter<NetworkMetric> metrics(file, "metrics", appendMetricJson);
    if (!metrics_([&metrics](const NetworkMetric &m) { metrics(m); })) {
        logReadFailure("health checks");
        file.cancel();
        return std::nullopt;
    }
    metrics.finish();
    file.buffer().append(",\n");

    JsonArrayWriter<NetworkEvent> events(file, "events", appendEventJson);
    if (!events_([&events](const NetworkEvent &e) { events(e); })) {
        logReadFailure("events");
        file.cancel();
        return std::nullopt;
    }
    events.finish();

    // The counts come last: only now are they known without holding the rows.
    std::string &tail = file.buffer();
    tail.append(",\n  \"metrics_count\": ");
    appendInteger(tail, metrics.count());
    tail.append(",\n  \"events_count\": ");
    appendInteger(tail, events.count());
    tail.append("\n}\n");
    if (!file.commit())
        return std::nullopt;
    names.keep();
    return file.path();
}

std::optional<QString> DataExporter::exportReport(const PrivateFolder &folder) const
{
    ReportFigures figures;
    if (!metrics_([&figures](const NetworkMetric &m) { figures.add(m); })) {
        logReadFailure("health checks");
        return std::nullopt;
    }
    if (!events_([&figures](const NetworkEvent &e) { figures.add(e); })) {
        logReadFailure("events");
        return std::nullopt;
    }

    ReservedNames names(folder, now_, {{QStringLiteral("report"), QStringLiteral(".md")}});
    if (!names.ok())
        return std::nullopt;
    ExportFile file(folder, names.name(0), cancellation_);
    if (!file.open())
        return std::nullopt;
    const EventLinks links = links_ ? links_(figures.newest) : EventLinks();
    appendText(file.buffer(), reportText(figures, now_, links));
    if (!file.commit())
        return std::nullopt;
    names.keep();
    return file.path();
}

QChar DataExporter::controlPicture(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20)
        return QChar(static_cast<char16_t>(0x2400 + u));
    if (u == 0x7f)
        return QChar(static_cast<char16_t>(0x2421));
    return c;
}

void DataExporter::appendCsvText(std::string &out, const QString &text, bool alwaysQuote)
{
    QString field = text;
    for (QChar &c : field) {
        // Tabs and line breaks are text a CSV reader takes (quoted); other control bytes are not.
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            c = controlPicture(c);
    }
    if (!field.isEmpty()) {
        const QChar c = field.front();
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
            || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            field.prepend(QLatin1Char('\''));
    }
    bool quote = alwaysQuote;
    for (QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        appendText(out, field);
        return;
    }
    out.push_back('"');
    appendText(out, field.replace(QLatin1Char('"'), QStringLiteral("\"\"")));
    out.push_back('"');
}

QString DataExporter::markdownEscaped(const QString &text)
{
    static const QString special = QStringLiteral("\\`*_[]<>#|!~&");
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x2028) || c == QChar(0x2029)) {
            // A line break in a list item could start a heading or a new block: keep it on one line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\t')) {
            out += QLatin1Char(' ');
            continue;
        }
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += controlPicture(c);
    }
    return out;
}

void DataExporter::appendJsonString(std::string &out, const QString &text)
{
    out.push_back('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// --- the store's entry points ------------------------------------------------------------------

std::optional<QString> DatabaseService::exportData(ExportFormat format, TimeRange timeRange)
{
    if (!isOpen()) {
        QTextStream(stdout) << "[Export] The history is not open; nothing was exported" << Qt::endl;
        return std::nullopt;
    }
    const std::optional<PrivateFolder> folder = AppPaths::exportFolder();
    if (!folder)
        return std::nullopt; // said in the log
    return DataExporter::forStore(*this, timeRange).write(format, *folder);
}

std::optional<QString> DatabaseService::exportData(ExportFormat format, TimeRange timeRange, const QString &directory)
{
    if (!isOpen()) {
        QTextStream(stdout) << "[Export] The history is not open; nothing was exported" << Qt::endl;
        return std::nullopt;
    }
    return DataExporter::forStore(*this, timeRange).write(format, directory);
}

} // namespace tesmar
