#pragma once

#include <optional>

#include <QString>

#include "Services/StoreWriter.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// What the popover and the dashboard say when the history is not being saved, or is monitored and
// saved by another Tesmar (another session's, or another computer's on a shared home folder).
struct HistoryNoticeModel {
    QString title;  // "History is not being saved"
    QString detail; // the reason, and what waits: "The disk is full. 12 records wait to be saved."
    QString icon;   // "exclamationmark.triangle.fill"
    NamedColor color;
    bool operator==(const HistoryNoticeModel &) const = default;
};

class HistoryNoticePresenter {
public:
    HistoryNoticePresenter() = delete;

    // Nothing while this Tesmar saves the history (or before the store has been opened).
    static std::optional<HistoryNoticeModel> present(const StoreWriter::Status &status);
};

} // namespace tesmar
