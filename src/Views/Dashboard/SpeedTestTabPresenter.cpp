#include "Views/Dashboard/SpeedTestTabPresenter.h"

#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"

namespace tesmar {

SpeedTestCardModel SpeedTestTabPresenter::card(bool isSpeedTestRunning)
{
    SpeedTestCardModel m;
    m.title = QStringLiteral("Speed Test");
    m.running = isSpeedTestRunning;
    m.runningText = QStringLiteral("Testing your connection...");
    m.idleIcon = QStringLiteral("speedometer");
    m.idleText = QStringLiteral("Measure your download and upload speeds");
    m.buttonText = QStringLiteral("Start Speed Test");
    m.buttonIcon = QStringLiteral("play.fill");
    return m;
}

LastSpeedTestModel SpeedTestTabPresenter::lastTest(const SpeedTestResult &result, Date now)
{
    LastSpeedTestModel m;
    m.title = QStringLiteral("Last Test");
    m.timeText = DateFormatters::relativeTime(result.timestamp, now);
    m.success = result.success;
    if (result.success) {
        m.downloadLabel = QStringLiteral("Download");
        m.downloadText = result.downloadSpeedFormatted();
        m.uploadLabel = QStringLiteral("Upload");
        m.uploadText = result.uploadSpeedFormatted();
        if (result.latencyMs)
            m.figures.push_back({QStringLiteral("Latency"), NumberFormatters::latency(result.latencyMs)});
        if (result.jitterMs)
            m.figures.push_back({QStringLiteral("Jitter"), NumberFormatters::latency(result.jitterMs)});
        // One of the transfers gave no rate: its "—" comes with the reason.
        const QString reason = result.errorMessage.value_or(QString()).trimmed();
        if (!reason.isEmpty()) {
            m.failureIcon = QStringLiteral("exclamationmark.triangle");
            m.failureText = reason;
        }
    } else {
        m.failureIcon = QStringLiteral("exclamationmark.triangle");
        const QString message = result.errorMessage.value_or(QString()).trimmed();
        m.failureText = message.isEmpty() ? QStringLiteral("Test failed") : message;
    }
    return m;
}

} // namespace tesmar
