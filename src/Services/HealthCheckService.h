#pragma once

#include <deque>
#include <functional>

#include <QObject>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/AppSettings.h"
#include "Models/NetworkMetric.h"

namespace tesmar {

// One health check: four probes in parallel (gateway TCP, internet TCP, HTTP HEAD, DNS lookup),
// assembled into one NetworkMetric. Checks may overlap; each reports exactly once, on the thread
// that owns this object (the main thread in the app).
class HealthCheckService : public QObject {
    Q_OBJECT
public:
    explicit HealthCheckService(AppSettings settings, TimeProviding &clock = SystemTimeProvider::shared(),
        QObject *parent = nullptr);
    ~HealthCheckService() override;

    // Starts one check. `done` receives the sample; it is never called after this object is gone.
    virtual void runHealthCheck(std::function<void(const NetworkMetric &)> done);

    const AppSettings &settings() const { return settings_; }

protected:
    AppSettings settings_;
    TimeProviding &clock_;
    // Internet latencies of the (up to) 30 preceding samples, for the jitter.
    std::deque<NetworkMetric> lastMetrics_;
};

} // namespace tesmar
