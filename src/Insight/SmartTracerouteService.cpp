#include "Insight/SmartTracerouteService.h"

#include <algorithm>

#include <QPointer>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Insight/SystemTracerouteProvider.h"
#include "Platform/BackgroundTask.h"

namespace tesmar {

namespace {

using Category = TracerouteHop::HopCategory;
using IssueSeverity = TracerouteIssue::Severity;

bool isLocal(Category category) { return category == Category::localGateway || category == Category::localNetwork; }

SmartTracerouteResult rateLimited()
{
    SmartTracerouteResult refused;
    refused.wasRateLimited = true;
    return refused;
}

} // namespace

SmartTracerouteService::SmartTracerouteService(std::shared_ptr<TimeProviding> timeProvider,
    std::shared_ptr<TracerouteProviding> tracerouteProvider, QObject *parent)
    : QObject(parent), timeProvider_(std::move(timeProvider)), tracerouteProvider_(std::move(tracerouteProvider))
{
    if (!timeProvider_)
        timeProvider_ = std::make_shared<SystemTimeProvider>();
    if (!tracerouteProvider_)
        tracerouteProvider_ = std::make_shared<SystemTracerouteProvider>(*timeProvider_);
}

SmartTracerouteService::~SmartTracerouteService() = default;

void SmartTracerouteService::traceroute(const QString &destination, Completion completion)
{
    const Date now = timeProvider_->now();
    if (running_ || (lastTracerouteTime_ && secondsBetween(*lastTracerouteTime_, now) < config.minIntervalBetweenTraceroutes)) {
        BackgroundTask::deliverLater(this, [completion = std::move(completion)] {
            if (completion)
                completion(rateLimited());
        });
        return;
    }
    previousTracerouteTime_ = lastTracerouteTime_;
    lastTracerouteTime_ = now;
    running_ = true;
    QPointer<SmartTracerouteService> self(this);
    tracerouteProvider_->traceroute(destination, config.maxHops, config.timeout,
        [self, destination, completion = std::move(completion)](const TracerouteResult &result) {
            if (self)
                self->finish(destination, result, completion);
        });
}

void SmartTracerouteService::finish(const QString &destination, const TracerouteResult &result, const Completion &completion)
{
    running_ = false;
    // Nothing was probed (the destination did not resolve, or no path leads to it): the minute
    // that limits probing is not used up.
    if (result.error && result.hops.empty())
        lastTracerouteTime_ = previousTracerouteTime_;
    SmartTracerouteResult answer;
    answer.result = result;
    answer.analysis = analyzeTraceroute(result);
    const QString signature = pathSignature(result);
    answer.pathChanged = lastPathSignature_ && *lastPathSignature_ != signature;
    if (answer.pathChanged)
        answer.pathChangeDetails = analyzePathChange(*lastPathSignature_, signature, result);

    PathSnapshot snapshot;
    snapshot.timestamp = timeProvider_->now();
    snapshot.destination = destination;
    snapshot.signature = signature;
    snapshot.hopCount = static_cast<int>(result.hops.size());
    snapshot.completedSuccessfully = result.reachedDestination();
    if (!result.hops.empty())
        snapshot.totalLatencyMs = result.hops.back().latencyMs;
    const std::size_t cap = static_cast<std::size_t>(std::max(config.maxPathHistoryCount, 1));
    while (pathHistory_.size() >= cap)
        pathHistory_.erase(pathHistory_.begin());
    pathHistory_.push_back(std::move(snapshot));
    lastPathSignature_ = signature;

    if (completion)
        completion(answer);
}

QString SmartTracerouteService::pathSignature(const TracerouteResult &result)
{
    QStringList addresses;
    for (const TracerouteHop &hop : result.hops)
        if (hop.address)
            addresses.append(*hop.address);
    return addresses.join(QLatin1String(pathSeparator));
}

PathChangeDetails SmartTracerouteService::analyzePathChange(const QString &previous, const QString &current,
    const TracerouteResult &result) const
{
    PathChangeDetails details;
    details.previousPath = previous.split(QLatin1String(pathSeparator), Qt::SkipEmptyParts);
    details.newPath = current.split(QLatin1String(pathSeparator), Qt::SkipEmptyParts);
    const qsizetype common = std::min(details.previousPath.size(), details.newPath.size());
    qsizetype i = 0;
    while (i < common && details.previousPath[i] == details.newPath[i])
        ++i;
    details.significance = i < 3 ? PathChangeDetails::Significance::major
        : i <= 5                 ? PathChangeDetails::Significance::moderate
                                 : PathChangeDetails::Significance::minor;

    // The paths are lists of answering addresses; the hop is found among the answering hops, so a
    // time-out before the divergence does not shift it.
    std::vector<const TracerouteHop *> answering;
    for (const TracerouteHop &hop : result.hops)
        if (hop.address)
            answering.push_back(&hop);
    const std::size_t index = static_cast<std::size_t>(i);
    if (index < answering.size()) {
        details.divergenceHopNumber = answering[index]->hopNumber;
        details.changedHopCategory = answering[index]->category();
    } else if (index > 0 && index - 1 < answering.size()) {
        // The new path ends before the point of divergence: the change is right after its last hop.
        details.divergenceHopNumber = answering[index - 1]->hopNumber + 1;
    } else {
        details.divergenceHopNumber = static_cast<int>(i) + 1;
    }
    details.timestamp = timeProvider_->now();
    details.description = QStringLiteral("Path changed at hop %1: route now goes through %2")
                              .arg(details.divergenceHopNumber)
                              .arg(i < details.newPath.size() ? details.newPath[i] : QStringLiteral("unknown"));
    return details;
}

std::optional<std::size_t> SmartTracerouteService::firstLatencyJumpIndex(const TracerouteResult &result)
{
    const auto &hops = result.hops;
    for (std::size_t i = 1; i < hops.size(); ++i) {
        const TracerouteHop &hop = hops[i];
        const TracerouteHop &previous = hops[i - 1];
        if (!hop.isTimeout && !previous.isTimeout && hop.latencyMs && previous.latencyMs
            && *hop.latencyMs - *previous.latencyMs > TracerouteResult::badLatencyJumpMs)
            return i;
    }
    return std::nullopt;
}

TracerouteAnalysis SmartTracerouteService::analyzeTraceroute(const TracerouteResult &result) const
{
    TracerouteAnalysis analysis;
    if (const auto jump = firstLatencyJumpIndex(result)) {
        const TracerouteHop &hop = result.hops[*jump];
        const Category category = hop.category();
        TracerouteIssue issue;
        issue.hopNumber = hop.hopNumber;
        issue.type = TracerouteIssue::IssueType::highLatency;
        issue.description = QStringLiteral("High latency at hop %1").arg(hop.hopNumber);
        issue.severity = isLocal(category) ? IssueSeverity::local
            : category == Category::ispInfrastructure ? IssueSeverity::isp
                                                      : IssueSeverity::remote;
        analysis.issues.push_back(std::move(issue));
    }
    for (const TracerouteHop &hop : result.hops) {
        if (!hop.isTimeout)
            continue;
        TracerouteIssue issue;
        issue.hopNumber = hop.hopNumber;
        issue.type = TracerouteIssue::IssueType::timeout;
        issue.description = QStringLiteral("Timeout at hop %1").arg(hop.hopNumber);
        issue.severity = isLocal(hop.category()) ? IssueSeverity::local : IssueSeverity::remote;
        analysis.issues.push_back(std::move(issue));
    }
    if (!result.reachedDestination()) {
        TracerouteIssue issue;
        issue.hopNumber = static_cast<int>(result.hops.size());
        issue.type = TracerouteIssue::IssueType::routeIncomplete;
        issue.description = QStringLiteral("Could not reach destination");
        issue.severity = IssueSeverity::critical;
        analysis.issues.push_back(std::move(issue));
    }
    analysis.packetLossLocalization = localizePacketLoss(result);
    for (const TracerouteHop &hop : result.hops)
        analysis.hopCategories.emplace_back(hop.hopNumber, hop.category());
    analysis.overallHealth = calculateOverallHealth(analysis.issues, result);
    analysis.summary = buildAnalysisSummary(result, analysis.issues);
    return analysis;
}

RouteHealth SmartTracerouteService::calculateOverallHealth(const std::vector<TracerouteIssue> &issues,
    const TracerouteResult &result)
{
    const auto count = [&issues](IssueSeverity severity) {
        return std::count_if(issues.begin(), issues.end(), [severity](const TracerouteIssue &i) { return i.severity == severity; });
    };
    if (!result.reachedDestination() || count(IssueSeverity::critical) > 0)
        return RouteHealth::critical;
    if (count(IssueSeverity::isp) >= 2 || count(IssueSeverity::local) > 0)
        return RouteHealth::poor;
    if (issues.empty())
        return RouteHealth::good;
    return RouteHealth::fair;
}

QString SmartTracerouteService::buildAnalysisSummary(const TracerouteResult &result, const std::vector<TracerouteIssue> &issues)
{
    const bool reached = result.reachedDestination();
    if (issues.empty() && reached)
        return QStringLiteral("Route to %1 is healthy with %2 hops").arg(result.destination).arg(result.hops.size());
    const auto any = [&issues](IssueSeverity severity) {
        return std::any_of(issues.begin(), issues.end(), [severity](const TracerouteIssue &i) { return i.severity == severity; });
    };
    QString summary = QStringLiteral("Route to ") + result.destination + QStringLiteral(": ");
    if (!reached)
        summary += QStringLiteral("Could not reach destination. ");
    if (any(IssueSeverity::local))
        summary += QStringLiteral("Local network issues detected. ");
    if (any(IssueSeverity::isp))
        summary += QStringLiteral("ISP infrastructure issues detected. ");
    if (any(IssueSeverity::remote))
        summary += QStringLiteral("Remote network issues detected. ");
    // Spaces and tabs off both ends.
    qsizetype begin = 0;
    qsizetype end = summary.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(summary[begin]))
        ++begin;
    while (end > begin && blank(summary[end - 1]))
        --end;
    return summary.mid(begin, end - begin);
}

std::vector<PacketLossLocalization> SmartTracerouteService::localizePacketLoss(const TracerouteResult &result)
{
    std::vector<PacketLossLocalization> suspects;
    const auto &hops = result.hops;
    for (std::size_t k = 0; k < hops.size(); ++k) {
        const TracerouteHop &hop = hops[k];
        PacketLossLocalization suspect;
        suspect.hopNumber = hop.hopNumber;
        suspect.address = hop.address;
        suspect.category = hop.category();
        if (hop.isTimeout) {
            // Whole percentages: 0.9, 0.6 and 0.3 as likelihoods.
            const int percent = k == 0 ? 90 : suspect.category == Category::ispInfrastructure ? 60 : 30;
            suspect.lossLikelihoodPercent = percent;
            suspect.confidence = percent > 50 ? PacketLossLocalization::Confidence::high
                                              : PacketLossLocalization::Confidence::moderate;
            suspects.push_back(std::move(suspect));
            continue;
        }
        if (k >= 1 && hop.latencyMs && hops[k - 1].latencyMs && *hops[k - 1].latencyMs * 5.0 < *hop.latencyMs) {
            suspect.lossLikelihoodPercent = 30;
            suspect.confidence = PacketLossLocalization::Confidence::low;
            suspects.push_back(std::move(suspect));
        }
    }
    return suspects;
}

} // namespace tesmar
