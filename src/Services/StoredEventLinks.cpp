#include "Services/StoredEventLinks.h"

#include "Models/LinkWording.h"
#include "Platform/NetworkInterfaces.h"
#include "Services/DatabaseService.h"
#include "Services/NetworkMonitorService.h"
#include "Services/SqliteStatement.h"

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

std::optional<QString> DatabaseService::interfaceNameBefore(Date at, double lookBackSeconds)
{
    if (!db_)
        return std::nullopt;
    // Walks the timestamp index back from `at`, through the samples of the window only.
    SqliteStatement st(db_, "SELECT interface_name FROM health_checks WHERE timestamp <= ?1 AND timestamp >= ?2 "
                            "AND interface_name IS NOT NULL AND interface_name <> '' "
                            "ORDER BY timestamp DESC, rowid DESC LIMIT 1;");
    st.bindDouble(1, secondsSince1970(at));
    st.bindDouble(2, secondsSince1970(at) - lookBackSeconds);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return column::optionalText(st.get(), 0, maxNameLength);
}

} // namespace tesmar
