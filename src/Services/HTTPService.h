#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "Services/HTTPResult.h"

namespace tesmar {

class HttpConnectionCache;
class NameLookup;

// HTTP reachability: one HEAD request (HttpTransfer). Only http and https; TLS certificates are
// verified; up to 20 redirects are followed (never from https to http); nothing is cached but the
// idle connection, which the next probe of the same origin reuses.
//
// The host's name is looked up for every probe, also when the kept connection is reused: a probe
// whose host cannot be found fails as a name failure (error domain "DNS", with getaddrinfo's code,
// EAI_AGAIN when the lookup did not answer in time), whether or not a connection is open. Such a
// probe asked nothing of the web server, so it reports no response time.
//
// The lookup is the resolver's time, not the site's: the response time runs from connecting (or
// taking the kept connection) to the answer, the lookups of the request's hosts left out, and the
// time-out bounds the request alone. The lookups have as long again of their own, so a probe lasts
// at most twice its time-out, and a resolver that is slow but answers makes neither a slow site nor
// a failed one.
//
// Bounded whatever the server sends: the time-out ends the request (a server that drips its answer
// a byte at a time included), the response head may take at most 64 KiB, and a body sent after the
// head of a HEAD answer is never read.
class HTTPService : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const HTTPResult &)>;

    // `lookups`: where host names are looked up (NameLookup::shared() when null).
    explicit HTTPService(QObject *parent = nullptr, NameLookup *lookups = nullptr);
    ~HTTPService() override;

    // Sends HEAD `url` and reports exactly once, on this object's thread, from the event loop;
    // never after this object is destroyed. A URL that does not parse, is not http or https or has
    // no host reports failure with every optional absent. `timeout` (seconds) bounds the whole
    // request, redirects included, and apart from it the lookups of its hosts' names; a request
    // that runs out reports no status, its time and a time-out error (a name failure when the
    // lookups ran out).
    void fetch(const QString &url, double timeout, Completion completion);

    // `text` as a probe URL: parsed strictly, scheme http or https, a host present.
    static std::optional<QUrl> probeUrl(const QString &text);

    static constexpr int maximumRedirects = 20;
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;

private:
    HttpConnectionCache *connections_;
    NameLookup *lookups_;
};

} // namespace tesmar
