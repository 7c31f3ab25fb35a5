#pragma once

#include "Utilities/Date.h"

namespace tesmar {

// The stretch of time a report covers, both ends included.
struct ReportPeriod {
    Date start;
    Date end;

    bool contains(Date date) const { return start <= date && date <= end; }

    bool operator==(const ReportPeriod &) const = default;
};

} // namespace tesmar
