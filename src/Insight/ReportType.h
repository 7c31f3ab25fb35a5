#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The kinds of report document; the text names the exported file. Documents exist for
// ispComplaint, itSupport and story; landlord and weekly are kinds without a document.
enum class ReportType { ispComplaint, itSupport, landlord, story, weekly };

template <> struct EnumCases<ReportType> {
    static constexpr std::array values{ReportType::ispComplaint, ReportType::itSupport, ReportType::landlord, ReportType::story, ReportType::weekly};
};

// The display text, which is also the stored text: "isp_complaint", "it_support", "landlord", "story", "weekly".
QString text(ReportType value);

} // namespace tesmar
