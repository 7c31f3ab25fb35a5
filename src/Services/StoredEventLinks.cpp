#include "Services/StoredEventLinks.h"

#include "Models/LinkWording.h"
#include "Platform/NetworkInterfaces.h"
#include "Services/DatabaseService.h"
#include "Services/NetworkMonitorService.h"

namespace tesmar {

ConnectionType StoredEventLinks::systemLink(const QString &interfaceName)
{
    return NetworkMonitorService::connectionType(NetworkInterfaces::kind(interfaceName));
}

std::optional<QString> StoredEventLinks::interfaceOf(DatabaseService &store, const NetworkEvent &event)
{
    if (!LinkWording::speaksOfLink(event))
        return std::nullopt;
    return store.interfaceNameBefore(event.startTime, lookBackSeconds);
}

StoredEventLinks::StoredEventLinks(InterfaceLink interfaceLink) : interfaceLink_(std::move(interfaceLink)) {}

ConnectionType StoredEventLinks::ofInterface(const std::optional<QString> &interfaceName)
{
    if (!interfaceName || interfaceName->isEmpty() || !interfaceLink_)
        return ConnectionType::unknown;
    const auto known = known_.find(*interfaceName);
    if (known != known_.end())
        return known->second;
    const ConnectionType link = interfaceLink_(*interfaceName);
    known_.emplace(*interfaceName, link);
    return link;
}

} // namespace tesmar
