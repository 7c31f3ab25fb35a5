#pragma once

#include <optional>
#include <vector>

#include <QObject>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Insight/TracerouteProviding.h"

namespace tesmar {

// A path tracer that sends nothing: it answers every run with `mockResult` when one is set, else
// with a fixed four-hop path to the destination (home router, provider gateway, a core router, the
// destination). The answer comes from the event loop, like a real run's. Every call is recorded.
class MockTracerouteProvider final : public QObject, public TracerouteProviding {
    Q_OBJECT
public:
    struct Call {
        QString destination;
        int maxHops = 0;
        double timeout = 0;
        bool operator==(const Call &) const = default;
    };

    // `clock` stamps the fixed path's result; it must outlive the provider.
    explicit MockTracerouteProvider(TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);

    void traceroute(const QString &destination, int maxHops, double timeout, Completion completion) override;

    // The fixed path: hops 1 to 4 at 2, 8, 15 and 20 ms, the fourth named after the destination;
    // completed, 20 ms in all. Addresses are private or documentation addresses.
    static TracerouteResult defaultResult(const QString &destination, Date timestamp);

    std::optional<TracerouteResult> mockResult;
    std::vector<Call> calls;

private:
    TimeProviding &clock_;
};

} // namespace tesmar
