#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QUuid>

#include "Insight/ReportSection.h"
#include "Insight/ReportType.h"
#include "Utilities/Date.h"

namespace tesmar {

// A report document between its building and its export. Titles are Markdown inline text: the
// builders escape whatever came from outside before it goes in.
struct Report {
    QUuid id;
    QString title;
    std::optional<QString> subtitle;
    Date generatedAt; // read from the generator's clock; also names the file
    ReportType type = ReportType::story;
    std::vector<ReportSection> sections;

    bool operator==(const Report &) const = default;
};

} // namespace tesmar
