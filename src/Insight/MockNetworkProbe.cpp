#include "Insight/MockNetworkProbe.h"

#include <QMetaObject>

namespace tesmar {

namespace {

template <typename Result> Result lookup(const std::map<QString, Result> &results, const QString &key, const Result &fallback)
{
    const auto it = results.find(key);
    return it == results.end() ? fallback : it->second;
}

} // namespace

MockNetworkProbe::MockNetworkProbe(QObject *parent) : QObject(parent) { reset(); }

template <typename Result> void MockNetworkProbe::answer(const Result &result, Completion<Result> completion)
{
    QMetaObject::invokeMethod(
        this,
        [result, completion = std::move(completion)] {
            if (completion)
                completion(result);
        },
        Qt::QueuedConnection);
}

void MockNetworkProbe::ping(const QString &host, double, Completion<PingProbeResult> completion)
{
    answer(lookup(pingResults, host, defaultPingResult), std::move(completion));
}

void MockNetworkProbe::httpCheck(const QString &url, double, Completion<HTTPProbeResult> completion)
{
    answer(lookup(httpResults, url, defaultHTTPResult), std::move(completion));
}

void MockNetworkProbe::dnsResolve(const QString &domain, double, Completion<DNSProbeResult> completion)
{
    answer(lookup(dnsResults, domain, defaultDNSResult), std::move(completion));
}

void MockNetworkProbe::setHighLatency(double latencyMs, const std::optional<QString> &host)
{
    if (host)
        pingResults[*host] = PingProbeResult::succeeded(latencyMs);
    else
        defaultPingResult = PingProbeResult::succeeded(latencyMs);
}

void MockNetworkProbe::setGatewayUnreachable()
{
    if (networkInfo && networkInfo->gatewayIP)
        pingResults[*networkInfo->gatewayIP] = PingProbeResult::failed(QStringLiteral("Gateway unreachable"));
}

void MockNetworkProbe::setInternetUnreachable()
{
    defaultPingResult = PingProbeResult::failed(QStringLiteral("Internet unreachable"));
    defaultHTTPResult = HTTPProbeResult::failed(std::nullopt, QStringLiteral("Internet unreachable"));
}

void MockNetworkProbe::reset()
{
    pingResults.clear();
    httpResults.clear();
    dnsResults.clear();
    networkInfo = NetworkInfoResult{QStringLiteral("Home"), QStringLiteral("wlan0"), QStringLiteral("192.168.1.20"),
        QStringLiteral("192.168.1.1"), QStringLiteral("02:00:00:00:00:01")};
    defaultPingResult = PingProbeResult::succeeded(12.0);
    defaultHTTPResult = HTTPProbeResult::succeeded(200, 80.0);
    defaultDNSResult = DNSProbeResult::succeeded(15.0, {QStringLiteral("192.0.2.10")});
}

} // namespace tesmar
