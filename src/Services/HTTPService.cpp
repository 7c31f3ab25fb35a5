#include "Services/HTTPService.h"

#include <algorithm>
#include <chrono>

#include "Platform/BackgroundTask.h"
#include "Platform/HttpConnectionCache.h"
#include "Platform/HttpTransfer.h"
#include "Platform/NameLookup.h"
#include "Services/PingService.h"

namespace tesmar {

HTTPService::HTTPService(QObject *parent, NameLookup *lookups)
    : QObject(parent), connections_(new HttpConnectionCache(this)), lookups_(lookups)
{
}

HTTPService::~HTTPService() = default;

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
    HttpTransfer::Request request;
    request.method = "HEAD";
    request.url = *url;
    // A time-out of zero or less times out at once. The request's own: its host's lookup has as
    // long again, apart.
    request.deadline = std::max(PingService::timeoutFromSeconds(timeout), std::chrono::milliseconds(1));
    request.lookupTimeout = request.deadline;
    request.limits.maxHeadBytes = maximumHeadBytes;
    request.maxRedirects = maximumRedirects;
    request.connections = connections_;
    request.nameLookup = lookups_;
    request.lookUpHostEveryTime = true;
    // Reported from the event loop, so the completion may destroy this service.
    HttpTransfer::start(std::move(request), this, [start, completion = std::move(completion)](const HttpTransfer::Response &response) {
        HTTPResult result;
        if (response.resolverStatus != 0) {
            // The name failed, not the web: nothing was asked of the server, so no time is its.
            const QString text = response.error == QNetworkReply::TimeoutError ? NameLookup::timedOutText()
                                                                               : response.errorText;
            result.error = ProbeError{QStringLiteral("DNS"), response.resolverStatus, text};
            if (completion)
                completion(result);
            return;
        }
        // The request's own time, from connecting to the answer: the lookups of its hosts are the
        // resolver's time, not the site's.
        result.responseTimeMs
            = std::chrono::duration<double, std::milli>(Clock::now() - start - response.lookupTime).count();
        if (response.ok()) {
            result.statusCode = response.status;
            result.success = *response.status >= 200 && *response.status <= 299;
            result.bytesReceived = response.bodyBytes;
        } else {
            result.error = ProbeError{QStringLiteral("HTTP"), static_cast<int>(response.error), response.errorText};
        }
        if (completion)
            completion(result);
    });
}

} // namespace tesmar
