#include "Services/PingService.h"

#include <cmath>
#include <cstring>

#include "Utilities/AddressRange.h"

namespace tesmar {

PingService::PingService(QObject *parent) : QObject(parent) {}

void PingService::ping(const QString &target, double timeout, Completion completion,
    const TcpConnector::Watching &watching)
{
    ping(host(target), port(target), timeout, std::move(completion), watching);
}

void PingService::ping(const QString &host, quint16 port, double timeout, Completion completion,
    const TcpConnector::Watching &watching)
{
    TcpConnector::connect(
        host, port, timeoutFromSeconds(timeout), this,
        [completion = std::move(completion)](const TcpConnector::Result &attempt) {
            if (completion)
                completion(result(attempt));
        },
        watching);
}

quint16 PingService::port(const QString &target)
{
    const QString name = host(target);
    if (AddressRange::hasPrivateIPv4Prefix(name))
        return 80;
    // Without its zone: the range is the address's, whether the interface named exists or not.
    const NameResolver::Answer numeric = NameResolver::numeric(name.section(QLatin1Char('%'), 0, 0));
    if (numeric.ok() && numeric.addresses.front().isUniqueLocal())
        return 80;
    return 443;
}

QString PingService::host(const QString &target)
{
    if (target.startsWith(QLatin1Char('[')) && target.endsWith(QLatin1Char(']')) && target.contains(QLatin1Char(':')))
        return target.mid(1, target.size() - 2);
    return target;
}

QString PingService::endpoint(const QString &target)
{
    const QString name = host(target);
    const QString shown = name.contains(QLatin1Char(':')) ? QLatin1Char('[') + name + QLatin1Char(']') : name;
    return shown + QLatin1Char(':') + QString::number(port(target));
}

PingResult PingService::result(const TcpConnector::Result &attempt)
{
    PingResult result;
    switch (attempt.outcome) {
    case TcpConnector::Outcome::connected:
    case TcpConnector::Outcome::refused:
        result.success = true;
        result.latencyMs = attempt.elapsedMs;
        if (!attempt.address.isEmpty())
            result.address = attempt.address;
        result.flow = attempt.flow;
        result.route = attempt.route;
        break;
    case TcpConnector::Outcome::timedOut:
        break;
    case TcpConnector::Outcome::unreachable:
    case TcpConnector::Outcome::failed:
        if (attempt.resolverStatus != 0) {
            NameResolver::Answer answer;
            answer.status = attempt.resolverStatus;
            result.error = ProbeError{QStringLiteral("DNS"), attempt.resolverStatus, answer.errorText()};
        } else {
            result.error = ProbeError{QStringLiteral("POSIX"), attempt.error,
                QString::fromLocal8Bit(std::strerror(attempt.error))};
        }
        break;
    }
    result.icmpErrorFrom = attempt.icmpErrorFrom;
    return result;
}

std::chrono::milliseconds PingService::timeoutFromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds(0);
    const double milliseconds = std::min(seconds, 3600.0) * 1000.0;
    return std::chrono::milliseconds(static_cast<qint64>(std::llround(milliseconds)));
}

} // namespace tesmar
