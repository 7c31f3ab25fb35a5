#include "Models/EventLinks.h"

#include <algorithm>

namespace tesmar {

ConnectionType EventLinks::of(const QUuid &id) const
{
    const auto it = links_.find(id);
    return it == links_.end() ? ConnectionType::unknown : it->second;
}

void EventLinks::keepOnly(const std::vector<NetworkEvent> &events)
{
    std::erase_if(links_, [&events](const auto &entry) {
        return std::none_of(events.begin(), events.end(), [&entry](const NetworkEvent &e) { return e.id == entry.first; });
    });
}

} // namespace tesmar
