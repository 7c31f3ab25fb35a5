#include "Views/Dashboard/DashboardStatisticsLoader.h"

#include <QMetaObject>
#include <QThread>

#include "Core/Protocols/TimeProviding.h"
#include "Services/DatabaseService.h"

namespace tesmar {

namespace {

// The worker's clock: each request sets the instant it was made at, so the store's time windows
// end where the caller's clock stood.
class RequestClock final : public TimeProviding {
public:
    Date now() const override { return now_; }
    void sleep(double seconds) override { now_ = addSeconds(now_, seconds); }
    void set(Date date) { now_ = date; }

private:
    Date now_ = systemNow();
};

} // namespace

DashboardStatisticsLoader::DashboardStatisticsLoader(QString databasePath, QObject *parent)
    : DashboardStatisticsLoader(std::move(databasePath), &DashboardStatisticsLoader::computeStatistics, parent)
{
}

DashboardStatisticsLoader::DashboardStatisticsLoader(QString databasePath, Compute compute, QObject *parent)
    : QObject(parent), databasePath_(std::move(databasePath)), compute_(std::move(compute))
{
    qRegisterMetaType<DashboardStatistics>("tesmar::DashboardStatistics");
    worker_.reset(QThread::create([this] { run(); }));
    worker_->setObjectName(QStringLiteral("DashboardStatistics"));
    worker_->start(QThread::LowPriority);
}

DashboardStatisticsLoader::~DashboardStatisticsLoader()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    worker_->wait();
}

quint64 DashboardStatisticsLoader::request(std::vector<NetworkMetric> recentMetrics, Date now)
{
    const quint64 generation = ++latestGeneration_;
    {
        std::lock_guard lock(mutex_);
        pending_ = Request{generation, std::move(recentMetrics), now};
    }
    wake_.notify_one();
    return generation;
}

void DashboardStatisticsLoader::run()
{
    // The store object lives and dies on this thread.
    RequestClock clock;
    DatabaseService store(databasePath_, clock);
    store.initialize();

    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_)
                return;
            request = std::move(*pending_);
            pending_.reset();
        }
        clock.set(request.now);
        DashboardStatistics statistics = compute_(store, request);
        const quint64 generation = request.generation;
        QMetaObject::invokeMethod(
            this, [this, generation, statistics = std::move(statistics)] { deliver(generation, statistics); },
            Qt::QueuedConnection);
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
