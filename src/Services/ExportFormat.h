#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

enum class ExportFormat { csv, json, report };

template <> struct EnumCases<ExportFormat> {
    static constexpr std::array values{ExportFormat::csv, ExportFormat::json, ExportFormat::report};
};

QString text(ExportFormat format); // "CSV", "JSON", "Report"

} // namespace tesmar
