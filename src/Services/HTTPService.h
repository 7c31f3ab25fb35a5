#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "Services/HTTPResult.h"

class QNetworkAccessManager;

namespace tesmar {

// HTTP reachability: one HEAD request through QNetworkAccessManager. Only http and https; TLS
// certificates are verified; redirects are followed (never from https to http); nothing is cached.
class HTTPService : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const HTTPResult &)>;

    explicit HTTPService(QObject *parent = nullptr);
    ~HTTPService() override;

    // Sends HEAD `url` and reports exactly once, on this object's thread, from the event loop;
    // never after this object is destroyed. A URL that does not parse, is not http or https or has
    // no host reports failure with every optional absent. `timeout` (seconds) bounds the whole
    // request; a request that runs out reports no status, the time taken and a time-out error.
    void fetch(const QString &url, double timeout, Completion completion);

    // `text` as a probe URL: parsed strictly, scheme http or https, a host present.
    static std::optional<QUrl> probeUrl(const QString &text);

private:
    QNetworkAccessManager *manager();

    QNetworkAccessManager *manager_ = nullptr;
};

} // namespace tesmar
