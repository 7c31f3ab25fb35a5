#include "Services/SpeedTestService.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// True when the reply carries a complete HTTP response, whatever its status: the request reached
// the server and got an answer. Connection, TLS, time-out and proxy failures are not answers.
bool hasResponse(QNetworkReply *reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return true;
    // Errors Qt derives from an HTTP status (4xx, 5xx) are answers; lower codes are transport failures.
    return error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ContentReSendError
        && error != QNetworkReply::ProtocolUnknownError && error != QNetworkReply::ProtocolFailure;
}

// Megabits per second of `bytes` moved in `seconds`; nothing for an unusable measurement.
std::optional<double> megabitsPerSecond(qint64 bytes, double seconds)
{
    if (bytes <= 0 || !(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return static_cast<double>(bytes) * 8.0 / (seconds * 1'000'000.0);
}

QNetworkRequest makeRequest(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Reads and drops whatever the reply holds, returning the number of bytes.
qint64 drain(QNetworkReply *reply)
{
    char buffer[64 * 1024];
    qint64 total = 0;
    while (reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

} // namespace

SpeedTestService::SpeedTestService(AppSettings settings, TimeProviding &clock, QObject *parent)
    : SpeedTestService(std::move(settings), Config{}, clock, parent)
{
}

SpeedTestService::SpeedTestService(AppSettings settings, Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), config_(std::move(config)), clock_(clock),
      network_(new QNetworkAccessManager(this))
{
}

SpeedTestService::~SpeedTestService()
{
    // No completion runs once the service is going away.
    const auto replies = network_->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
    }
}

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
    const auto start = SteadyClock::now();

    measureLatency([this, trigger, start, downloadURL, uploadURL, completion = std::move(completion)](
                       std::optional<double> latency, std::optional<double> jitter) mutable {
        measureDownloadSpeed(downloadURL,
            [this, trigger, start, uploadURL, latency, jitter, completion = std::move(completion)](
                std::optional<double> download) mutable {
                measureUploadSpeed(uploadURL,
                    [this, trigger, start, latency, jitter, download, completion = std::move(completion)](
                        std::optional<double> upload) mutable {
                        SpeedTestResult result;
                        result.id = newUuid();
                        result.timestamp = clock_.now();
                        result.downloadSpeedMbps = download;
                        result.uploadSpeedMbps = upload;
                        result.latencyMs = latency;
                        result.jitterMs = jitter;
                        result.serverName = QStringLiteral("Cloudflare");
                        result.testDurationSeconds = secondsSince(start);
                        result.success = download.has_value() || upload.has_value();
                        if (!result.success)
                            result.errorMessage = QStringLiteral("Failed to measure speeds");
                        result.trigger = trigger;
                        // Delivered from the event loop, never from inside runTest or a reply's
                        // handler, so the caller may start the next test from its completion.
                        QMetaObject::invokeMethod(
                            this,
                            [this, result, completion = std::move(completion)] {
                                isRunning_ = false;
                                completion(result);
                            },
                            Qt::QueuedConnection);
                    });
            });
    });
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
        const auto started = SteadyClock::now();
        QNetworkReply *reply = network_->get(makeRequest(*url, config_.latencyTimeoutMs));
        connect(reply, &QNetworkReply::readyRead, this, [reply] { drain(reply); });
        connect(reply, &QNetworkReply::finished, this, [reply, run, started, finish] {
            drain(reply);
            if (hasResponse(reply))
                run->samples.push_back(secondsSince(started) * 1000.0);
            reply->deleteLater();
            if (--run->pending == 0)
                finish();
        });
    }
}

void SpeedTestService::measureDownloadSpeed(const QString &text, RateCompletion completion)
{
    const auto url = transferURL(text);
    if (!url) {
        completion(std::nullopt);
        return;
    }
    auto bytes = std::make_shared<qint64>(0);
    const auto started = SteadyClock::now();
    QNetworkReply *reply = network_->get(makeRequest(*url, config_.transferTimeoutMs));
    // Counted as it arrives and dropped: the body is never held whole.
    reply->setReadBufferSize(256 * 1024);
    connect(reply, &QNetworkReply::readyRead, this, [reply, bytes] { *bytes += drain(reply); });
    connect(reply, &QNetworkReply::finished, this, [reply, bytes, started, completion = std::move(completion)] {
        *bytes += drain(reply);
        const double elapsed = secondsSince(started);
        const bool answered = hasResponse(reply);
        reply->deleteLater();
        // An error page is a body too: any answer counts, a failed transfer does not.
        completion(answered ? megabitsPerSecond(*bytes, elapsed) : std::nullopt);
    });
}

void SpeedTestService::measureUploadSpeed(const QString &text, RateCompletion completion)
{
    const auto url = transferURL(text);
    if (!url) {
        completion(std::nullopt);
        return;
    }
    QNetworkRequest request = makeRequest(*url, config_.transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    const QByteArray body(uploadBytes, '\0');
    const auto started = SteadyClock::now();
    QNetworkReply *reply = network_->post(request, body);
    connect(reply, &QNetworkReply::readyRead, this, [reply] { drain(reply); });
    connect(reply, &QNetworkReply::finished, this, [reply, started, completion = std::move(completion)] {
        drain(reply);
        const double elapsed = secondsSince(started);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool ok = reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() >= 200
            && status.toInt() <= 299;
        reply->deleteLater();
        completion(ok ? megabitsPerSecond(uploadBytes, elapsed) : std::nullopt);
    });
}

} // namespace tesmar
