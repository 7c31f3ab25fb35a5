#include "Services/DNSService.h"

#include <netdb.h>

#include "Platform/NameLookup.h"
#include "Services/PingService.h"

namespace tesmar {

DNSService::DNSService(QObject *parent, NameLookup *lookups)
    : QObject(parent), lookups_(lookups ? *lookups : NameLookup::shared())
{
}

void DNSService::resolve(const QString &domain, double timeout, Completion completion)
{
    lookups_.lookup(domain, PingService::timeoutFromSeconds(timeout), this,
        [completion = std::move(completion)](const NameLookup::Result &lookup) {
            DNSResult result;
            result.resolutionTimeMs = lookup.elapsedMs;
            if (lookup.answer.ok()) {
                result.success = true;
                for (const NameResolver::Address &address : lookup.answer.addresses)
                    result.addresses.push_back(address.text);
            } else {
                const QString text = lookup.timedOut ? NameLookup::timedOutText() : lookup.answer.errorText();
                result.error = ProbeError{QStringLiteral("DNS"), lookup.answer.status, text};
            }
            if (completion)
                completion(result);
        });
}

} // namespace tesmar
