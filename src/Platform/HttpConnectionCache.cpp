#include "Platform/HttpConnectionCache.h"

#include <QAbstractSocket>
#include <QTimer>

namespace tesmar {

HttpConnectionCache::HttpConnectionCache(QObject *parent) : QObject(parent) {}

HttpConnectionCache::~HttpConnectionCache()
{
    for (const Idle &idle : idle_) {
        idle.socket->disconnect(this);
        idle.socket->abort();
    }
}

QAbstractSocket *HttpConnectionCache::release(std::size_t index)
{
    Idle idle = idle_[index];
    idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(index));
    idle.socket->disconnect(this);
    delete idle.expiry;
    idle.socket->setParent(nullptr);
    return idle.socket;
}

QAbstractSocket *HttpConnectionCache::take(const QString &origin)
{
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        if (idle_[i].origin != origin)
            continue;
        QAbstractSocket *socket = release(i);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
        return nullptr;
    }
    return nullptr;
}

void HttpConnectionCache::put(const QString &origin, QAbstractSocket *socket)
{
    if (!socket)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        if (idle_[i].origin == origin) {
            drop(idle_[i].socket);
            break;
        }
    }
    while (idle_.size() >= static_cast<std::size_t>(maximumOrigins))
        drop(idle_.front().socket);

    socket->setParent(this);
    auto *expiry = new QTimer(this);
    expiry->setSingleShot(true);
    connect(expiry, &QTimer::timeout, this, [this, socket] { drop(socket); });
    expiry->start(maximumIdle);
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { drop(socket); });
    idle_.push_back({origin, socket, expiry});
}

void HttpConnectionCache::drop(QAbstractSocket *socket)
{
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        if (idle_[i].socket != socket)
            continue;
        QAbstractSocket *released = release(i);
        released->abort();
        released->deleteLater();
        return;
    }
}

} // namespace tesmar
