#include "Services/PingService.h"

#include <cmath>
#include <cstring>

namespace tesmar {

PingService::PingService(QObject *parent) : QObject(parent) {}

void PingService::ping(const QString &host, double timeout, Completion completion)
{
    ping(host, port(host), timeout, std::move(completion));
}

void PingService::ping(const QString &host, quint16 port, double timeout, Completion completion)
{
    TcpConnector::connect(host, port, timeoutFromSeconds(timeout), this,
        [completion = std::move(completion)](const TcpConnector::Result &attempt) {
            if (completion)
                completion(result(attempt));
        });
}

quint16 PingService::port(const QString &host)
{
    for (const char *prefix : {"192.168.", "10.", "172."}) {
        if (host.startsWith(QLatin1String(prefix)))
            return 80;
    }
    return 443;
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
