#pragma once

#include <chrono>
#include <vector>

#include <QObject>
#include <QString>

class QAbstractSocket;
class QTimer;

namespace tesmar {

// Idle keep-alive HTTP connections kept for the next request to the same origin ("https://host:443"),
// so that a probe repeated every few seconds measures a request, not a new TCP and TLS handshake
// each time. At most one connection per origin and `maximumOrigins` in all. An idle connection is
// dropped when the server closes it, when anything arrives on it (an idle connection has nothing to
// say), and after `maximumIdle`.
class HttpConnectionCache : public QObject {
    Q_OBJECT
public:
    explicit HttpConnectionCache(QObject *parent = nullptr);
    ~HttpConnectionCache() override;

    // The idle connection to `origin`, now owned by the caller (its parent is cleared), or null.
    QAbstractSocket *take(const QString &origin);
    // Keeps a connected socket with nothing unread for the next request to `origin`; takes ownership.
    void put(const QString &origin, QAbstractSocket *socket);

    int size() const { return static_cast<int>(idle_.size()); }

    static constexpr int maximumOrigins = 4;
    static constexpr std::chrono::seconds maximumIdle{30};

private:
    struct Idle {
        QString origin;
        QAbstractSocket *socket = nullptr;
        QTimer *expiry = nullptr;
    };

    void drop(QAbstractSocket *socket);
    QAbstractSocket *release(std::size_t index);

    std::vector<Idle> idle_; // oldest first
};

} // namespace tesmar
