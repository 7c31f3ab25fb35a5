#include "Views/Dashboard/ChartHistory.h"

#include <cmath>

#include "Core/Protocols/FixedTimeProvider.h"
#include "Services/DatabaseService.h"

namespace tesmar {

ChartHistory::ChartHistory(double keptSeconds) : keptSeconds_(keptSeconds) {}

bool ChartHistory::needsStore(ChartTimeRange range) const
{
    return seconds(range) > keptSeconds_;
}

bool ChartHistory::wantsLoad(ChartTimeRange range, const std::vector<NetworkMetric> &recent) const
{
    if (!needsStore(range) || loading_)
        return false;
    if (!stored_ || stored_->seconds < seconds(range))
        return true;
    // What was read ends where it was read; memory must still reach back to that moment.
    return !recent.empty() && stored_->readAt < recent.front().timestamp;
}

ChartHistory::Request ChartHistory::beginLoad(ChartTimeRange range, Date now)
{
    Request request{++latestTicket_, now, seconds(range)};
    loading_ = request;
    return request;
}

bool ChartHistory::finishLoad(quint64 ticket, std::vector<NetworkMetric> stored)
{
    if (!loading_ || loading_->ticket != ticket)
        return false;
    stored_ = Stored{std::move(stored), loading_->now, loading_->seconds};
    loading_.reset();
    return true;
}

void ChartHistory::reset()
{
    loading_.reset();
    stored_.reset();
}

std::vector<NetworkMetric> ChartHistory::samples(ChartTimeRange range, const std::vector<NetworkMetric> &recent) const
{
    if (!needsStore(range) || !stored_)
        return recent;
    std::vector<NetworkMetric> merged;
    merged.reserve(stored_->samples.size() + recent.size());
    for (const NetworkMetric &m : stored_->samples) {
        // Memory holds the newer part, including samples written since the read.
        if (!recent.empty() && !(m.timestamp < recent.front().timestamp))
            break;
        merged.push_back(m);
    }
    merged.insert(merged.end(), recent.begin(), recent.end());
    return merged;
}

std::vector<NetworkMetric> ChartHistory::loadFromStore(const QString &storePath, const Request &request)
{
    std::vector<NetworkMetric> samples;
    // The worker reads the request's moment, never the caller's clock.
    FixedTimeProvider clock(request.now);
    // None is made where there is none (the history deleted, about to be begun anew).
    DatabaseService store(storePath, clock);
    if (!store.openIfThere())
        return samples;
    // The store's window leaves out a sample exactly at its start, the chart's keeps it: ask for a
    // whole hour more and cut here.
    const int hours = std::isfinite(request.seconds) && request.seconds > 0
        ? static_cast<int>(std::floor(std::min(request.seconds, 1e6) / 3600.0)) + 1
        : 1;
    const double cutoff = secondsSince1970(request.now) - request.seconds;
    if (!store.forEachMetric(hours, storeSampleLimit, [&](const NetworkMetric &m) {
            if (secondsSince1970(m.timestamp) >= cutoff)
                samples.push_back(m);
        }))
        samples.clear();
    return samples;
}

} // namespace tesmar
