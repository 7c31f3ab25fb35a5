#pragma once

#include <map>
#include <vector>

#include <QUuid>

#include "Models/ConnectionType.h"
#include "Models/NetworkEvent.h"

namespace tesmar {

// The link each of a list of events happened on, by the event's id: what the words of its rows,
// details and reports speak of (LinkWording). An event it holds no link for happened on a link
// that is not known, and is told in neutral words.
class EventLinks {
public:
    ConnectionType of(const QUuid &id) const;
    ConnectionType of(const NetworkEvent &event) const { return of(event.id); }
    bool knows(const QUuid &id) const { return links_.count(id) > 0; }

    void set(const QUuid &id, ConnectionType link) { links_[id] = link; }
    // Forgets the events that are not in `events`.
    void keepOnly(const std::vector<NetworkEvent> &events);
    void clear() { links_.clear(); }
    std::size_t size() const { return links_.size(); }

    bool operator==(const EventLinks &) const = default;

private:
    std::map<QUuid, ConnectionType> links_;
};

} // namespace tesmar
