#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/NetworkMetric.h"
#include "Utilities/Date.h"
#include "Views/Dashboard/ChartTimeRange.h"

namespace tesmar {

// The samples the metrics chart draws. The state keeps only the last hour in memory; a window
// that reaches further back takes its older samples from the store. Reading the store is a job
// for a worker thread (loadFromStore); this class holds what came back and decides when to read
// again. Reads are numbered: an answer overtaken by a newer read, or arriving after the window
// stopped needing the store, is dropped.
class ChartHistory {
public:
    struct Request {
        quint64 ticket = 0;
        Date now;           // the end of the window
        double seconds = 0; // its length
    };

    // `keptSeconds`: how far back the samples held in memory reach.
    explicit ChartHistory(double keptSeconds);

    // Whether the window reaches further back than the samples held in memory.
    bool needsStore(ChartTimeRange range) const;

    // Whether the store should be read now for this window: it needs the store, no read is under
    // way, and what was read is missing, covers a shorter window, or no longer joins the oldest
    // sample held in memory (it was read so long ago that memory has moved on past it).
    bool wantsLoad(ChartTimeRange range, const std::vector<NetworkMetric> &recent) const;

    Request beginLoad(ChartTimeRange range, Date now);
    // The samples read for `ticket`, oldest first. False (and dropped) when a newer read was begun
    // since or the history was reset.
    bool finishLoad(quint64 ticket, std::vector<NetworkMetric> stored);
    bool isLoading() const { return loading_.has_value(); }
    bool hasStored() const { return stored_.has_value(); }

    // Forgets what was read and drops the read under way (the history was cleared).
    void reset();

    // What the chart draws for the window: the samples read from the store that are older than
    // the oldest one in memory, then those in memory; only those in memory when the window needs
    // no store or nothing has been read yet.
    std::vector<NetworkMetric> samples(ChartTimeRange range, const std::vector<NetworkMetric> &recent) const;

    // The read itself, on the calling thread, over a connection of its own to the store at
    // `storePath`: the samples of the request's window, oldest first (at most `storeSampleLimit`,
    // the newest). Nothing when the store cannot be opened or read.
    static std::vector<NetworkMetric> loadFromStore(const QString &storePath, const Request &request);
    // Six hours at the shortest health-check interval (one second).
    static constexpr int storeSampleLimit = 6 * 3600 + 60;

private:
    struct Stored {
        std::vector<NetworkMetric> samples;
        Date readAt;
        double seconds = 0;
    };

    double keptSeconds_;
    quint64 latestTicket_ = 0;
    std::optional<Request> loading_;
    std::optional<Stored> stored_;
};

} // namespace tesmar
