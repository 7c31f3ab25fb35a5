#include "Views/Diagnostics/PortScanTabPresenter.h"

#include <cmath>
#include <limits>

namespace tesmar {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QStringView trimmedBlanks(QStringView piece)
{
    qsizetype from = 0;
    qsizetype to = piece.size();
    while (from < to && isBlank(piece[from]))
        ++from;
    while (to > from && isBlank(piece[to - 1]))
        --to;
    return piece.mid(from, to - from);
}

// An optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<qint64> decimalInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the full range of qint64.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

QString joined(const QList<qint64> &numbers)
{
    QStringList texts;
    for (const qint64 n : numbers)
        texts << QString::number(n);
    return texts.join(QStringLiteral(", "));
}

} // namespace

PortScanState PortScanState::of(const NetworkDiagnosticsService &service)
{
    PortScanState state;
    state.host = service.portScanHost();
    state.running = service.isRunningPortScan();
    state.progress = service.portScanProgress();
    state.results = service.portScanResults();
    state.error = service.portScanError();
    return state;
}

ParsedPorts PortScanTabPresenter::parsePorts(const QString &text)
{
    ParsedPorts parsed;
    if (text.isEmpty())
        return parsed;
    QList<qint64> ports;
    for (const QStringView piece : QStringView(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringView trimmed = trimmedBlanks(piece);
        if (trimmed.isEmpty())
            continue;
        const std::optional<qint64> number = decimalInteger(trimmed);
        if (!number) {
            parsed.notNumbers << trimmed.toString();
            continue;
        }
        if (*number >= 1 && *number <= 65535)
            ports.append(*number);
        else
            parsed.ignored.append(*number);
    }
    parsed.ports = std::move(ports);
    return parsed;
}

int PortScanTabPresenter::progressPercent(double progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 100;
    return static_cast<int>(std::floor(progress * 100));
}

QString PortScanTabPresenter::nothingToScanText()
{
    return QStringLiteral("Nothing to scan: type port numbers, or leave Custom Ports empty for the common ports");
}

PortScanTabModel PortScanTabPresenter::present(const PortScanState &state, const QString &customPorts, bool nothingToScan)
{
    PortScanTabModel m;
    m.running = state.running;
    if (state.running) {
        m.buttonText = QStringLiteral("Cancel");
        m.primaryButton = false;
        m.showsProgress = true;
        m.progress = std::isfinite(state.progress) ? std::clamp(state.progress, 0.0, 1.0) : 0.0;
        m.progressText = QStringLiteral("Scanning ports... %1%").arg(progressPercent(state.progress));
    } else {
        m.buttonText = QStringLiteral("Scan");
        m.buttonIcon = QStringLiteral("play.fill");
    }
    const ParsedPorts parsed = parsePorts(customPorts);
    QStringList ignored;
    if (!parsed.notNumbers.isEmpty())
        ignored << QStringLiteral("Ignored %1: %2")
                       .arg(parsed.notNumbers.join(QStringLiteral(", ")),
                           parsed.notNumbers.size() == 1 ? QStringLiteral("not a port number") : QStringLiteral("not port numbers"));
    if (!parsed.ignored.isEmpty())
        ignored << QStringLiteral("Ignored %1: ports run from 1 to 65535").arg(joined(parsed.ignored));
    if (!ignored.isEmpty())
        m.ignoredText = ignored.join(QLatin1Char('\n'));
    m.errorText = nothingToScan ? std::optional<QString>(nothingToScanText()) : state.error;

    m.showsResults = !state.results.isEmpty();
    if (!m.showsResults)
        return m;
    m.resultsCaption = QStringLiteral("Results for ") + state.host;
    int open = 0;
    int closed = 0;
    for (const NetworkDiagnosticsService::PortScanResult &result : state.results) {
        if (result.isOpen) {
            ++open;
            OpenPortRowModel row;
            row.id = result.id;
            row.port = QString::number(result.port);
            row.service = result.serviceName;
            if (result.responseTimeMs && std::isfinite(*result.responseTimeMs))
                row.responseTime = QString::number(*result.responseTimeMs, 'f', 1) + QStringLiteral(" ms");
            m.openRows.push_back(std::move(row));
        } else {
            ++closed;
            m.closedPorts << QString::number(result.port);
        }
    }
    m.openCount = QString::number(open);
    m.closedCount = QString::number(closed);
    m.showsNoOpenPorts = open == 0;
    return m;
}

} // namespace tesmar
