#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "Services/DNSResult.h"

namespace tesmar {

// Name lookups through the system resolver (getaddrinfo), off the calling thread.
class DNSService : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const DNSResult &)>;

    explicit DNSService(QObject *parent = nullptr);

    // Looks `domain` up (IPv4 and IPv6, stream sockets) on a background thread and reports exactly
    // once, on this object's thread; never after this object is destroyed. The resolution time
    // runs on the steady clock from this call to the resolver's answer. `timeout` is accepted and
    // not applied: the lookup lasts as long as the system resolver takes.
    void resolve(const QString &domain, double timeout, Completion completion);
};

} // namespace tesmar
