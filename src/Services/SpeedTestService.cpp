#include "Services/SpeedTestService.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/HttpTransfer.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double steadySeconds(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Megabits per second of `bytes` moved in `seconds`; nothing for an unusable measurement.
std::optional<double> megabitsPerSecond(qint64 bytes, double seconds)
{
    if (bytes <= 0 || !(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return static_cast<double>(bytes) * 8.0 / (seconds * 1'000'000.0);
}

// "120 s", "1.5 s".
QString secondsText(int milliseconds)
{
    return QString::number(static_cast<double>(milliseconds) / 1000.0, 'g', 6) + QStringLiteral(" s");
}

// "250 MB", "64 KB", "900 bytes" (decimal units).
QString sizeText(qint64 bytes)
{
    if (bytes >= 1'000'000)
        return QString::number(static_cast<double>(bytes) / 1e6, 'g', 6) + QStringLiteral(" MB");
    if (bytes >= 1'000)
        return QString::number(static_cast<double>(bytes) / 1e3, 'g', 6) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

bool isSuccessStatus(const HttpTransfer::Response &response)
{
    return response.ok() && response.complete && *response.status >= 200 && *response.status <= 299;
}

} // namespace

std::optional<double> SpeedTestService::downloadRate(const HttpTransfer::Response &response)
{
    if (!response.firstBodyRead || !response.lastRead)
        return std::nullopt;
    const qint64 after = response.bodyBytes - response.firstBodyReadBytes;
    if (after > 0 && *response.lastRead > *response.firstBodyRead)
        return megabitsPerSecond(after, steadySeconds(*response.firstBodyRead, *response.lastRead));
    if (response.requestSent)
        return megabitsPerSecond(response.bodyBytes, steadySeconds(*response.requestSent, *response.lastRead));
    return std::nullopt;
}

std::optional<double> SpeedTestService::uploadRate(qint64 bytes, const HttpTransfer::Response &response)
{
    if (!response.requestSent || !response.responseStarted)
        return std::nullopt;
    return megabitsPerSecond(bytes, steadySeconds(*response.requestSent, *response.responseStarted));
}

SpeedTestService::SpeedTestService(AppSettings settings, TimeProviding &clock, QObject *parent)
    : SpeedTestService(std::move(settings), Config{}, clock, parent)
{
}

SpeedTestService::SpeedTestService(AppSettings settings, Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), config_(std::move(config)), clock_(clock)
{
}

// Transfers under way are children of the service: they end with it, and no completion runs.
SpeedTestService::~SpeedTestService() = default;

QUrl SpeedTestService::defaultLatencyURL()
{
    return QUrl(QStringLiteral("https://") + AppSettings::defaultPingTarget() + QStringLiteral("/cdn-cgi/trace"));
}

std::optional<QUrl> SpeedTestService::transferURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

SpeedTestResult SpeedTestService::refusal(SpeedTestTrigger trigger, const QString &message) const
{
    SpeedTestResult result;
    result.id = newUuid();
    result.timestamp = clock_.now();
    result.testDurationSeconds = 0;
    result.success = false;
    result.errorMessage = message;
    result.trigger = trigger;
    return result;
}

void SpeedTestService::runTest(SpeedTestTrigger trigger, Completion completion)
{
    if (isRunning_) {
        completion(refusal(trigger, QStringLiteral("Test already in progress")));
        return;
    }
    const Date now = clock_.now();
    if (trigger != SpeedTestTrigger::manual && lastTestTime_ && secondsBetween(*lastTestTime_, now) < minimumInterval) {
        completion(refusal(trigger, QStringLiteral("Rate limited - please wait before running another test")));
        return;
    }

    isRunning_ = true;
    lastTestTime_ = now;
    const AppSettings current = AppSettings::load();
    const QString downloadURL = current.speedTestDownloadURL;
    const QString uploadURL = current.speedTestUploadURL;
    std::optional<QString> server;
    if (const std::optional<QUrl> url = transferURL(downloadURL))
        server = url->host();
    const auto start = SteadyClock::now();

    // Everything measured so far goes into the result, whether the test ends normally or stops.
    const auto finished = [this, trigger, start, server](std::optional<double> latency, std::optional<double> jitter,
                              std::optional<double> download, std::optional<double> upload,
                              std::optional<QString> stopped) {
        SpeedTestResult result;
        result.id = newUuid();
        result.timestamp = clock_.now();
        result.downloadSpeedMbps = download;
        result.uploadSpeedMbps = upload;
        result.latencyMs = latency;
        result.jitterMs = jitter;
        result.serverName = server;
        result.testDurationSeconds = secondsSince(start);
        result.success = !stopped && (download.has_value() || upload.has_value());
        if (stopped)
            result.errorMessage = *stopped;
        else if (!result.success)
            result.errorMessage = QStringLiteral("Failed to measure speeds");
        result.trigger = trigger;
        return result;
    };

    measureLatency([this, finished, downloadURL, uploadURL, completion = std::move(completion)](
                       std::optional<double> latency, std::optional<double> jitter) mutable {
        measureDownloadSpeed(downloadURL,
            [this, finished, uploadURL, latency, jitter, completion = std::move(completion)](const Transfer &download) mutable {
                if (download.stopped) {
                    deliver(finished(latency, jitter, std::nullopt, std::nullopt, download.stopped), std::move(completion));
                    return;
                }
                measureUploadSpeed(uploadURL,
                    [this, finished, latency, jitter, download, completion = std::move(completion)](const Transfer &upload) mutable {
                        deliver(finished(latency, jitter, download.mbps, upload.mbps, upload.stopped), std::move(completion));
                    });
            });
    });
}

void SpeedTestService::deliver(SpeedTestResult result, Completion completion)
{
    // Delivered from the event loop, never from inside runTest or a reply's handler, so the caller
    // may start the next test from its completion.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result), completion = std::move(completion)] {
            isRunning_ = false;
            completion(result);
        },
        Qt::QueuedConnection);
}

void SpeedTestService::measureLatency(LatencyCompletion completion)
{
    struct Run {
        int pending = latencyRequestCount;
        std::vector<double> samples;
        LatencyCompletion completion;
    };
    auto run = std::make_shared<Run>();
    run->completion = std::move(completion);

    const auto finish = [run] {
        if (run->samples.empty()) {
            run->completion(std::nullopt, std::nullopt);
            return;
        }
        double sum = 0;
        for (double x : run->samples)
            sum += x;
        const double n = static_cast<double>(run->samples.size());
        const double mean = sum / n;
        double squares = 0;
        for (double x : run->samples)
            squares += (x - mean) * (x - mean);
        run->completion(mean, std::sqrt(squares / n));
    };

    const auto url = transferURL(config_.latencyURL.toString());
    if (!url) {
        finish();
        return;
    }
    for (int i = 0; i < latencyRequestCount; ++i) {
        HttpTransfer::Request request;
        request.url = *url;
        request.deadline = std::chrono::milliseconds(config_.latencyTimeoutMs);
        request.maxBodyBytes = config_.latencyAnswerMaxBytes;
        const auto started = SteadyClock::now();
        HttpTransfer::start(std::move(request), this, [run, started, finish](const HttpTransfer::Response &response) {
            // Any complete answer counts, whatever its status: the server was reached.
            if (response.ok() && response.complete && response.lastRead)
                run->samples.push_back(steadySeconds(started, *response.lastRead) * 1000.0);
            if (--run->pending == 0)
                finish();
        });
    }
}

void SpeedTestService::measureDownloadSpeed(const QString &text, TransferCompletion completion)
{
    const auto url = transferURL(text);
    if (!url) {
        completion({});
        return;
    }
    HttpTransfer::Request request;
    request.url = *url;
    request.idleTimeout = std::chrono::milliseconds(config_.transferTimeoutMs);
    request.deadline = std::chrono::milliseconds(config_.downloadDeadlineMs);
    request.maxBodyBytes = config_.downloadMaxBytes;
    const Config config = config_;
    // Counted as it arrives and dropped: the body is never held.
    HttpTransfer::start(std::move(request), this, [config, completion = std::move(completion)](const HttpTransfer::Response &response) {
        if (response.deadlineExceeded) {
            completion({std::nullopt, QStringLiteral("Download did not finish within %1").arg(secondsText(config.downloadDeadlineMs))});
            return;
        }
        if (response.bodyLimitExceeded) {
            completion({std::nullopt, QStringLiteral("Download was longer than %1").arg(sizeText(config.downloadMaxBytes))});
            return;
        }
        completion({isSuccessStatus(response) ? downloadRate(response) : std::nullopt, std::nullopt});
    });
}

void SpeedTestService::measureUploadSpeed(const QString &text, TransferCompletion completion)
{
    const auto url = transferURL(text);
    if (!url) {
        completion({});
        return;
    }
    HttpTransfer::Request request;
    request.method = "POST";
    request.url = *url;
    request.body = QByteArray(uploadBytes, '\0');
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}};
    request.idleTimeout = std::chrono::milliseconds(config_.transferTimeoutMs);
    request.deadline = std::chrono::milliseconds(config_.uploadDeadlineMs);
    request.maxBodyBytes = config_.uploadAnswerMaxBytes;
    const Config config = config_;
    HttpTransfer::start(std::move(request), this, [config, completion = std::move(completion)](const HttpTransfer::Response &response) {
        if (response.deadlineExceeded) {
            completion({std::nullopt, QStringLiteral("Upload did not finish within %1").arg(secondsText(config.uploadDeadlineMs))});
            return;
        }
        if (response.bodyLimitExceeded) {
            completion({std::nullopt, QStringLiteral("Upload answer was longer than %1").arg(sizeText(config.uploadAnswerMaxBytes))});
            return;
        }
        // A redirect that turned the upload into a GET did not take the bytes.
        const bool ok = isSuccessStatus(response) && response.method == "POST";
        completion({ok ? uploadRate(uploadBytes, response) : std::nullopt, std::nullopt});
    });
}

} // namespace tesmar
