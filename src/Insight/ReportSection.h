#pragma once

#include <vector>

#include <QString>
#include <QUuid>

#include "Insight/ChartData.h"

namespace tesmar {

// One section of a report document.
struct ReportSection {
    QUuid id;
    QString title;   // the heading, as Markdown inline text
    QString content; // a finished Markdown body, written out unchanged; may be empty
    std::vector<ChartData> charts;

    bool operator==(const ReportSection &) const = default;
};

} // namespace tesmar
