#include "Insight/MockTracerouteProvider.h"

#include <QMetaObject>

#include "Utilities/Uuid.h"

namespace tesmar {

MockTracerouteProvider::MockTracerouteProvider(TimeProviding &clock, QObject *parent) : QObject(parent), clock_(clock) {}

void MockTracerouteProvider::traceroute(const QString &destination, int maxHops, double timeout, Completion completion)
{
    calls.push_back({destination, maxHops, timeout});
    TracerouteResult result = mockResult ? *mockResult : defaultResult(destination, clock_.now());
    QMetaObject::invokeMethod(
        this,
        [result = std::move(result), completion = std::move(completion)] {
            if (completion)
                completion(result);
        },
        Qt::QueuedConnection);
}

TracerouteResult MockTracerouteProvider::defaultResult(const QString &destination, Date timestamp)
{
    auto hop = [](int number, const QString &address, const QString &hostname, double latencyMs) {
        TracerouteHop h;
        h.id = newUuid();
        h.hopNumber = number;
        h.address = address;
        h.hostname = hostname;
        h.latencyMs = latencyMs;
        return h;
    };
    TracerouteResult result;
    result.destination = destination;
    result.hops = {
        hop(1, QStringLiteral("192.168.1.1"), QStringLiteral("router.local"), 2.0),
        hop(2, QStringLiteral("10.0.0.1"), QStringLiteral("isp-gateway"), 8.0),
        hop(3, QStringLiteral("203.0.113.1"), QStringLiteral("core-router"), 15.0),
        hop(4, QStringLiteral("198.51.100.1"), destination, 20.0),
    };
    result.completed = true;
    result.timestamp = timestamp;
    result.totalTimeMs = 20.0;
    return result;
}

} // namespace tesmar
