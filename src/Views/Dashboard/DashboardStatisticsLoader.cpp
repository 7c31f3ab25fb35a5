#include "Views/Dashboard/DashboardStatisticsLoader.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QMetaObject>

#include "Core/Protocols/FixedTimeProvider.h"
#include "Services/DatabaseService.h"

namespace tesmar {

// Shared by the loader and its worker; guarded by `mutex`. The worker holds it too, so it outlives
// the loader when the worker is still busy.
struct DashboardStatisticsLoader::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> pending; // only the newest request waits
    bool stopping = false;
    DashboardStatisticsLoader *receiver = nullptr; // the loader, while it exists
    DatabaseService *store = nullptr;              // the worker's store, while it computes
};

DashboardStatisticsLoader::DashboardStatisticsLoader(QString databasePath, QObject *parent)
    : DashboardStatisticsLoader(std::move(databasePath), &DashboardStatisticsLoader::computeStatistics, parent)
{
}

DashboardStatisticsLoader::DashboardStatisticsLoader(QString databasePath, Compute compute, QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    qRegisterMetaType<DashboardStatistics>("tesmar::DashboardStatistics");
    shared_->receiver = this;
    std::thread(&DashboardStatisticsLoader::run, shared_, std::move(databasePath), std::move(compute)).detach();
}

DashboardStatisticsLoader::~DashboardStatisticsLoader()
{
    std::lock_guard lock(shared_->mutex);
    shared_->receiver = nullptr;
    shared_->stopping = true;
    shared_->pending.reset();
    // A first walk over a long history takes a while: cut it short rather than wait for it.
    if (shared_->store)
        shared_->store->interrupt();
    shared_->wake.notify_all();
}

quint64 DashboardStatisticsLoader::request(std::vector<NetworkMetric> recentMetrics, Date now)
{
    const quint64 generation = ++latestGeneration_;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending = Request{generation, std::move(recentMetrics), now};
    }
    shared_->wake.notify_one();
    return generation;
}

void DashboardStatisticsLoader::run(std::shared_ptr<Shared> shared, QString databasePath, Compute compute)
{
    // The store object lives and dies on this thread. Each request sets the clock to the instant
    // it was made at, so the store's time windows end where the caller's clock stood.
    FixedTimeProvider clock;
    DatabaseService store(databasePath, clock);
    // Opened for each request and let go of after it (DatabaseService::openIfThere()), keeping its
    // running figures; and let go of at once when the writer follows the file away.
    store.setYields(true);
    std::optional<Request> request;
    for (;;) {
        if (!request) {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || shared->pending.has_value(); });
            if (shared->stopping)
                break;
            request = std::move(*shared->pending);
            shared->pending.reset();
        }
        clock.set(request->now);
        // The history is the file at the path now, also one put in place of the one read before.
        // None is made where there is none; one still being put in place is read once it stands:
        // the figures shown meanwhile stay.
        store.openIfThere();
        if (store.problem() == StoreProblem::beingReplaced) {
            request.reset();
            continue;
        }
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                break;
            shared->store = store.isOpen() ? &store : nullptr;
        }
        DashboardStatistics statistics = compute(store, *request);
        {
            std::lock_guard lock(shared->mutex);
            shared->store = nullptr;
        }
        const bool yielded = store.isOpen() && store.yieldAsked();
        store.letGo();
        if (yielded) {
            // Cut short because the file was followed away from: computed again from the one at
            // the path, unless a newer request waits.
            std::lock_guard lock(shared->mutex);
            if (!shared->pending)
                continue;
            request.reset();
            continue;
        }
        const quint64 generation = request->generation;
        request.reset();
        std::lock_guard lock(shared->mutex);
        if (DashboardStatisticsLoader *loader = shared->receiver) {
            QMetaObject::invokeMethod(
                loader, [loader, generation, statistics = std::move(statistics)] { loader->deliver(generation, statistics); },
                Qt::QueuedConnection);
        }
    }
}

void DashboardStatisticsLoader::deliver(quint64 generation, const DashboardStatistics &statistics)
{
    if (generation != latestGeneration_) {
        ++droppedResults_;
        return;
    }
    deliveredGeneration_ = generation;
    emit statisticsLoaded(statistics);
}

DashboardStatistics DashboardStatisticsLoader::computeStatistics(DatabaseService &store, const Request &request)
{
    DashboardStatistics statistics;
    statistics.networkQualityScore = DatabaseService::calculateNetworkQualityScore(request.recentMetrics);
    statistics.uptimeStats = store.getUptimeStats();
    statistics.latencyStats = store.getLatencyStats(DashboardStatistics::latencyHours);
    return statistics;
}

} // namespace tesmar
