#include "Services/HTTPService.h"

#include <chrono>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "Platform/BackgroundTask.h"
#include "Services/PingService.h"

namespace tesmar {

namespace {

// Errors that only restate a non-2xx status; the status itself says it.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

} // namespace

HTTPService::HTTPService(QObject *parent) : QObject(parent) {}

HTTPService::~HTTPService() = default;

QNetworkAccessManager *HTTPService::manager()
{
    if (!manager_) {
        manager_ = new QNetworkAccessManager(this);
        manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        manager_->setAutoDeleteReplies(false);
    }
    return manager_;
}

std::optional<QUrl> HTTPService::probeUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

void HTTPService::fetch(const QString &urlText, double timeout, Completion completion)
{
    const std::optional<QUrl> url = probeUrl(urlText);
    if (!url) {
        BackgroundTask::deliverLater(this, [completion = std::move(completion)] {
            if (completion)
                completion(HTTPResult{});
        });
        return;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = manager()->head(request);

    auto timedOut = std::make_shared<bool>(false);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a time-out never ends a request before its time.
    deadline->setTimerType(Qt::PreciseTimer);
    connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    deadline->start(PingService::timeoutFromSeconds(timeout));

    connect(reply, &QNetworkReply::finished, this, [this, reply, start, timedOut, completion = std::move(completion)] {
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        HTTPResult result;
        result.responseTimeMs = elapsed;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        if (status.isValid() && !*timedOut) {
            result.statusCode = status.toInt();
            result.success = *result.statusCode >= 200 && *result.statusCode <= 299;
            result.bytesReceived = reply->readAll().size();
            if (error != QNetworkReply::NoError && !isStatusError(error))
                result.error = ProbeError{QStringLiteral("HTTP"), static_cast<int>(error), reply->errorString()};
        } else if (*timedOut) {
            result.error = ProbeError{
                QStringLiteral("HTTP"), static_cast<int>(QNetworkReply::TimeoutError), QStringLiteral("The request timed out.")};
        } else {
            result.error = ProbeError{QStringLiteral("HTTP"), static_cast<int>(error), reply->errorString()};
        }
        reply->deleteLater();
        // Reported from the event loop, so the completion may destroy this service.
        BackgroundTask::deliverLater(this, [completion, result] {
            if (completion)
                completion(result);
        });
    });
}

} // namespace tesmar
