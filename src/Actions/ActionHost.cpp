#include "Actions/ActionHost.h"

#include "Services/StoredEventLinks.h"

namespace tesmar {

ConnectionType ActionHost::interfaceLink(const QString &interfaceName) const
{
    return StoredEventLinks::systemLink(interfaceName);
}

} // namespace tesmar
