#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

enum class LikelyCause { wifiLink, localNetwork, isp, dns, remoteSite, unknown };

template <> struct EnumCases<LikelyCause> {
    static constexpr std::array values{LikelyCause::wifiLink, LikelyCause::localNetwork, LikelyCause::isp,
        LikelyCause::dns, LikelyCause::remoteSite, LikelyCause::unknown};
};

QString text(LikelyCause cause);
QString description(LikelyCause cause);
QString suggestion(LikelyCause cause);

} // namespace tesmar
