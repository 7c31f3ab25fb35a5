#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// How urgent a narrative notification is. Declaration order (low, medium, high) is its only order.
enum class NotificationUrgency { low, medium, high };

template <> struct EnumCases<NotificationUrgency> {
    static constexpr std::array values{NotificationUrgency::low, NotificationUrgency::medium, NotificationUrgency::high};
};

// The display text, which is also the stored text: "Low", "Medium", "High".
QString text(NotificationUrgency value);

} // namespace tesmar
