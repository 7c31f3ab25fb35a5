#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "Core/Protocols/TimeProviding.h"
#include "Insight/PathSnapshot.h"
#include "Insight/SmartTracerouteResult.h"
#include "Insight/TracerouteProviding.h"

namespace tesmar {

// A path tracer for people: at most one trace a minute, an analysis that turns the hops into
// issues, a grade, packet-loss suspects and a one-line summary, and a memory of the last path that
// notices and grades a change of route. The rate limit and the path memory belong to the service,
// so the application keeps one for its whole life.
//
// Main thread (the thread it lives on): completions come there, later, never inside the call, and
// not after the service is destroyed.
class SmartTracerouteService : public QObject {
    Q_OBJECT
public:
    struct Config {
        int maxHops = 30;
        double timeout = 3.0; // per hop, seconds
        double minIntervalBetweenTraceroutes = 60.0;
        bool autoTracerouteOnDrop = true;
        int maxPathHistoryCount = 100;
    };

    using Completion = std::function<void(const SmartTracerouteResult &)>;

    // `timeProvider` is held for the service's life. Without a provider the service makes a
    // SystemTracerouteProvider of its own.
    explicit SmartTracerouteService(std::shared_ptr<TimeProviding> timeProvider,
        std::shared_ptr<TracerouteProviding> tracerouteProvider = nullptr, QObject *parent = nullptr);
    ~SmartTracerouteService() override;

    // Traces the route to `destination` (passed on unchanged). Refused (`wasRateLimited`, nothing
    // else) when the last trace began less than the minimum interval ago by the service's clock, or
    // is still running; otherwise the trace with its analysis and, from the second trace on, any
    // change of the path since the trace before. A trace that probed nothing (its result has an
    // error and no hops) does not count for the interval.
    void traceroute(const QString &destination, Completion completion);

    bool isRunning() const { return running_; }
    const std::optional<Date> &lastTracerouteTime() const { return lastTracerouteTime_; }
    const std::optional<QString> &lastPathSignature() const { return lastPathSignature_; }
    // Oldest first, at most `config.maxPathHistoryCount`.
    const std::vector<PathSnapshot> &getPathHistory() const { return pathHistory_; }

    Config config;

    // --- the analysis (pure) ---------------------------------------------------------------------

    TracerouteAnalysis analyzeTraceroute(const TracerouteResult &result) const;
    static std::vector<PacketLossLocalization> localizePacketLoss(const TracerouteResult &result);
    static RouteHealth calculateOverallHealth(const std::vector<TracerouteIssue> &issues, const TracerouteResult &result);
    static QString buildAnalysisSummary(const TracerouteResult &result, const std::vector<TracerouteIssue> &issues);
    // The answering addresses in hop order, joined with "->"; time-outs add nothing.
    static QString pathSignature(const TracerouteResult &result);
    // Where and how much the path `current` (of `result`) differs from `previous`.
    PathChangeDetails analyzePathChange(const QString &previous, const QString &current, const TracerouteResult &result) const;

    // The first hop (index in `hops`, from 1 on) whose latency exceeds its predecessor's by more
    // than TracerouteResult::badLatencyJumpMs, both measured. A time-out is not a latency.
    static std::optional<std::size_t> firstLatencyJumpIndex(const TracerouteResult &result);

    static constexpr const char *pathSeparator = "->";

private:
    void finish(const QString &destination, const TracerouteResult &result, const Completion &completion);

    std::shared_ptr<TimeProviding> timeProvider_;
    std::shared_ptr<TracerouteProviding> tracerouteProvider_;
    std::optional<Date> lastTracerouteTime_;
    std::optional<Date> previousTracerouteTime_; // restored when a trace probed nothing
    std::optional<QString> lastPathSignature_;
    std::vector<PathSnapshot> pathHistory_;
    bool running_ = false;
};

} // namespace tesmar
