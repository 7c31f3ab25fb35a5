#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "Services/HTTPResult.h"

namespace tesmar {

class HttpConnectionCache;

// HTTP reachability: one HEAD request (HttpTransfer). Only http and https; TLS certificates are
// verified; up to 20 redirects are followed (never from https to http); nothing is cached but the
// idle connection, which the next probe of the same origin reuses.
//
// Bounded whatever the server sends: the time-out ends the whole probe (a server that drips its
// answer a byte at a time included), the response head may take at most 64 KiB, and a body sent
// after the head of a HEAD answer is never read.
class HTTPService : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const HTTPResult &)>;

    explicit HTTPService(QObject *parent = nullptr);
    ~HTTPService() override;

    // Sends HEAD `url` and reports exactly once, on this object's thread, from the event loop;
    // never after this object is destroyed. A URL that does not parse, is not http or https or has
    // no host reports failure with every optional absent. `timeout` (seconds) bounds the whole
    // request, redirects included; a request that runs out reports no status, the time taken and
    // a time-out error.
    void fetch(const QString &url, double timeout, Completion completion);

    // `text` as a probe URL: parsed strictly, scheme http or https, a host present.
    static std::optional<QUrl> probeUrl(const QString &text);

    static constexpr int maximumRedirects = 20;
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;

private:
    HttpConnectionCache *connections_;
};

} // namespace tesmar
