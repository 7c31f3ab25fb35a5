#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// What kind of news a narrative notification brings.
enum class NotificationCategory { drop, dip, recovery, digest, speedTest, pathChange };

template <> struct EnumCases<NotificationCategory> {
    static constexpr std::array values{NotificationCategory::drop, NotificationCategory::dip, NotificationCategory::recovery, NotificationCategory::digest, NotificationCategory::speedTest, NotificationCategory::pathChange};
};

// The display text, which is also the stored text: "Drop", "Dip", "Recovery", "Digest", "SpeedTest", "PathChange".
QString text(NotificationCategory value);

} // namespace tesmar
