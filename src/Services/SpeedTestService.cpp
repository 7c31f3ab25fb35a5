#include "Services/SpeedTestService.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QStringList>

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

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// A redirect that could not be followed leaves the status of the redirect itself behind.
bool redirectFailed(const HttpTransfer::Response &response)
{
    return response.error == QNetworkReply::TooManyRedirectsError || response.error == QNetworkReply::InsecureRedirectError
        || response.error == QNetworkReply::ProtocolUnknownError;
}

// Why a transfer that ended on an error gave no rate, in a few words.
QString failureReason(const HttpTransfer::Response &response, int idleMs, int deadlineMs)
{
    switch (response.error) {
    case QNetworkReply::TimeoutError:
        if (response.deadlineExceeded)
            return QStringLiteral("no answer within %1").arg(secondsText(deadlineMs));
        if (response.responseStarted)
            return QStringLiteral("nothing arrived for %1").arg(secondsText(idleMs));
        return QStringLiteral("no answer within %1").arg(secondsText(idleMs));
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the server refused the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the server's name could not be resolved");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("the server redirected more than %1 times").arg(HttpTransfer::Request{}.maxRedirects);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("the server redirected from https to http");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("the server redirected to an address that is not http or https");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the connection closed before the transfer was complete");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("the server could not be reached (%1)").arg(response.errorText);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection failed (%1)").arg(response.errorText);
    default: {
        QString text = response.errorText.trimmed();
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text.isEmpty() ? QStringLiteral("the transfer failed") : text;
    }
    }
}

QString statusReason(int status) { return QStringLiteral("the server answered with status %1").arg(status); }

const QString unusableURL = QStringLiteral("the address is not an http or https URL");

} // namespace

std::optional<double> SpeedTestService::downloadRate(const HttpTransfer::Response &response)
{
    // A download that did not end by itself moved bytes up to the moment it was stopped.
    const std::optional<HttpTransfer::Clock::time_point> end
        = !response.complete && response.ended ? response.ended : response.lastRead;
    if (!response.firstBodyRead || !end)
        return std::nullopt;
    const qint64 after = response.bodyBytes - response.firstBodyReadBytes;
    if (after > 0 && *end > *response.firstBodyRead)
        return megabitsPerSecond(after, steadySeconds(*response.firstBodyRead, *end));
    if (response.requestSent)
        return megabitsPerSecond(response.bodyBytes, steadySeconds(*response.requestSent, *end));
    return std::nullopt;
}

std::optional<double> SpeedTestService::uploadRate(qint64 bytes, const HttpTransfer::Response &response)
{
    if (!response.requestSent)
        return std::nullopt;
    if (response.responseStarted)
        return megabitsPerSecond(bytes, steadySeconds(*response.requestSent, *response.responseStarted));
    // Stopped before any answer while the link was still busy with the body: what the server
    // took, up to the stop. A body taken whole and never answered is no measurement.
    if (!response.bodyBytesAcknowledged || *response.bodyBytesAcknowledged >= bytes || !response.ended)
        return std::nullopt;
    return megabitsPerSecond(*response.bodyBytesAcknowledged, steadySeconds(*response.requestSent, *response.ended));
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
    const QString downloadURL = settings_.speedTestDownloadURL;
    const QString uploadURL = settings_.speedTestUploadURL;
    std::optional<QString> server;
    if (const std::optional<QUrl> url = transferURL(downloadURL))
        server = url->host();
    const auto start = SteadyClock::now();

    // The phases run one after another whatever each gave; the test succeeds when either rate is
    // there, and says why a rate is missing.
    const auto finished = [this, trigger, start, server](std::optional<double> latency, std::optional<double> jitter,
                              const Transfer &download, const Transfer &upload) {
        SpeedTestResult result;
        result.id = newUuid();
        result.timestamp = clock_.now();
        result.downloadSpeedMbps = download.mbps;
        result.uploadSpeedMbps = upload.mbps;
        result.latencyMs = latency;
        result.jitterMs = jitter;
        result.serverName = server;
        result.testDurationSeconds = secondsSince(start);
        result.success = download.mbps.has_value() || upload.mbps.has_value();
        QStringList reasons;
        if (!result.success)
            reasons.append(QStringLiteral("Failed to measure speeds"));
        if (!download.mbps)
            reasons.append(QStringLiteral("Download failed: ") + download.failure);
        if (!upload.mbps)
            reasons.append(QStringLiteral("Upload failed: ") + upload.failure);
        if (!reasons.isEmpty())
            result.errorMessage = reasons.join(QStringLiteral(". "));
        result.trigger = trigger;
        return result;
    };

    measureLatency([this, finished, downloadURL, uploadURL, completion = std::move(completion)](
                       std::optional<double> latency, std::optional<double> jitter) mutable {
        measureDownloadSpeed(downloadURL,
            [this, finished, uploadURL, latency, jitter, completion = std::move(completion)](const Transfer &download) mutable {
                measureUploadSpeed(uploadURL,
                    [this, finished, latency, jitter, download, completion = std::move(completion)](const Transfer &upload) mutable {
                        deliver(finished(latency, jitter, download, upload), std::move(completion));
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
        completion({std::nullopt, unusableURL});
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
        if (response.status && !redirectFailed(response) && !isSuccess(*response.status)) {
            completion({std::nullopt, statusReason(*response.status)});
            return;
        }
        // Whole, or stopped by its deadline or its byte limit: the rate of what came.
        const bool ended = response.ok() && response.complete;
        if (response.status && (ended || response.deadlineExceeded || response.bodyLimitExceeded)) {
            if (const std::optional<double> rate = downloadRate(response)) {
                completion({rate, {}});
                return;
            }
            completion({std::nullopt, ended ? QStringLiteral("the server sent no data")
                                            : QStringLiteral("no data within %1").arg(secondsText(config.downloadDeadlineMs))});
            return;
        }
        completion({std::nullopt, failureReason(response, config.transferTimeoutMs, config.downloadDeadlineMs)});
    });
}

void SpeedTestService::measureUploadSpeed(const QString &text, TransferCompletion completion)
{
    const auto url = transferURL(text);
    if (!url) {
        completion({std::nullopt, unusableURL});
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
        if (response.status && !redirectFailed(response)) {
            if (!isSuccess(*response.status)) {
                completion({std::nullopt, statusReason(*response.status)});
                return;
            }
            // A redirect that turned the upload into a GET did not take the bytes.
            if (response.method != "POST") {
                completion({std::nullopt, QStringLiteral("the server redirected it without its data")});
                return;
            }
            // Answered: the bytes were taken, whatever became of the rest of the answer.
            if (const std::optional<double> rate = uploadRate(uploadBytes, response)) {
                completion({rate, {}});
                return;
            }
        }
        // Stopped by its deadline before an answer: the rate of what the server took.
        if (response.deadlineExceeded && !response.status) {
            if (const std::optional<double> rate = uploadRate(uploadBytes, response)) {
                completion({rate, {}});
                return;
            }
        }
        completion({std::nullopt, failureReason(response, config.transferTimeoutMs, config.uploadDeadlineMs)});
    });
}

} // namespace tesmar
