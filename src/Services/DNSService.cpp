#include "Services/DNSService.h"

#include <netdb.h>

#include <chrono>

#include "Platform/BackgroundTask.h"
#include "Platform/NameResolver.h"

namespace tesmar {

DNSService::DNSService(QObject *parent) : QObject(parent) {}

void DNSService::resolve(const QString &domain, double timeout, Completion completion)
{
    Q_UNUSED(timeout);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    BackgroundTask::run(
        this,
        [domain, start] {
            const NameResolver::Answer answer = NameResolver::lookup(domain);
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            DNSResult result;
            result.resolutionTimeMs = elapsed;
            if (answer.ok()) {
                result.success = true;
                for (const NameResolver::Address &address : answer.addresses)
                    result.addresses.push_back(address.text);
            } else {
                result.error = ProbeError{QStringLiteral("DNS"), answer.status, answer.errorText()};
            }
            return result;
        },
        [completion = std::move(completion)](DNSResult result) {
            if (completion)
                completion(result);
        },
        BackgroundTask::lookupPool());
}

} // namespace tesmar
