#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "Models/NetworkMetric.h"
#include "Utilities/Date.h"
#include "Views/Dashboard/DashboardStatistics.h"

namespace tesmar {

class DatabaseService;

// Loads the dashboard's statistics without ever blocking the window. One worker thread of its own
// holds its own store object on the database file (a connection is never shared between threads)
// and computes the requests one at a time; the store's statistics have a flat cost per call once
// the first call has walked the history. The file is opened for each request and let go of after
// it, the running figures kept (DatabaseService::letGo()), so that no connection of the window's
// stays on the store between its samples. Closing never waits for it: the worker owns what it
// uses, its statements in flight are interrupted, and it ends on its own.
//
// Requests are coalesced: while one is computed, only the newest of those that follow waits, and
// a result is delivered only when no newer request was made after it. So a slow computation never
// overwrites fresher figures, and a burst of requests costs one computation more, not one each.
class DashboardStatisticsLoader : public QObject {
    Q_OBJECT

public:
    struct Request {
        quint64 generation = 0;
        std::vector<NetworkMetric> recentMetrics; // the samples the quality score is computed from
        Date now;                                 // "now" for the store's time windows
    };

    // What one request computes, on the worker thread, with the worker's store (opened there).
    using Compute = std::function<DashboardStatistics(DatabaseService &store, const Request &request)>;

    explicit DashboardStatisticsLoader(QString databasePath, QObject *parent = nullptr);
    DashboardStatisticsLoader(QString databasePath, Compute compute, QObject *parent = nullptr);
    // Returns at once: the computation in flight is interrupted and its result dropped; the worker
    // then closes its store and ends by itself.
    ~DashboardStatisticsLoader() override;

    // Asks for the statistics over these samples as of `now`; returns the request's generation.
    quint64 request(std::vector<NetworkMetric> recentMetrics, Date now);

    // The newest generation asked for, and the generation of the last result delivered (0: none).
    quint64 latestGeneration() const { return latestGeneration_; }
    quint64 deliveredGeneration() const { return deliveredGeneration_; }
    // Results dropped because a newer request had been made by the time they arrived.
    int droppedResults() const { return droppedResults_; }

    // The score, uptime and 24-hour latency, as the dashboard shows them.
    static DashboardStatistics computeStatistics(DatabaseService &store, const Request &request);

signals:
    // A result for the newest request; delivered on the loader's thread.
    void statisticsLoaded(const tesmar::DashboardStatistics &statistics);

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, QString databasePath, Compute compute);
    void deliver(quint64 generation, const DashboardStatistics &statistics);

    quint64 latestGeneration_ = 0;
    quint64 deliveredGeneration_ = 0;
    int droppedResults_ = 0;
    std::shared_ptr<Shared> shared_;
};

} // namespace tesmar
