#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "Services/DNSResult.h"

namespace tesmar {

class NameLookup;

// Name lookups through the system resolver (getaddrinfo), off the calling thread, each bounded by
// its time-out.
class DNSService : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const DNSResult &)>;

    // `lookups`: where the lookups wait their turn and run (NameLookup::shared() when null).
    explicit DNSService(QObject *parent = nullptr, NameLookup *lookups = nullptr);

    // Looks `domain` up (IPv4 and IPv6, stream sockets) and reports exactly once, on this object's
    // thread, by `timeout` seconds after this call; never after this object is destroyed. The
    // resolution time is the resolver's, on the steady clock from asking it to its answer; a
    // lookup still unanswered `timeout` seconds after this call fails with "Lookup timed out"
    // (EAI_AGAIN) and the time to then. A time-out that is not finite or not positive fails at
    // once; at most an hour.
    void resolve(const QString &domain, double timeout, Completion completion);

private:
    NameLookup &lookups_;
};

} // namespace tesmar
