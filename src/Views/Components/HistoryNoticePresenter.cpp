#include "Views/Components/HistoryNoticePresenter.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

std::optional<HistoryNoticeModel> HistoryNoticePresenter::present(const StoreWriter::Status &status)
{
    if (status.ready && status.open && status.monitoredElsewhere) {
        HistoryNoticeModel model;
        if (status.monitoredOn.isEmpty()) {
            model.title = QStringLiteral("Monitoring in another session");
            model.detail = QStringLiteral("Another Tesmar of yours is monitoring this computer and saving the history "
                                          "shown here. This one takes over when that one ends.");
        } else {
            // A home folder shared by two computers: what is shown is the other computer's network.
            model.title = QStringLiteral("Monitoring on another computer");
            model.detail = QStringLiteral("Another Tesmar of yours is monitoring the computer \u201c%1\u201d and saving the "
                                          "history shown here. This one takes over when that one ends.")
                               .arg(status.monitoredOn);
        }
        model.icon = QStringLiteral("info.circle.fill");
        model.color = ThemeColors::primaryPurple();
        return model;
    }
    if (!status.ready || status.saving)
        return std::nullopt;
    HistoryNoticeModel model;
    model.title = QStringLiteral("History is not being saved");
    model.detail = text(status.problem.value_or(StoreProblem::writeFailed)) + QLatin1Char('.');
    if (status.waiting > 0) {
        model.detail += status.waiting == 1
            ? QStringLiteral(" 1 record waits to be saved.")
            : QStringLiteral(" %1 records wait to be saved.").arg(status.waiting);
    }
    if (status.dropped > 0) {
        model.detail += status.dropped == 1
            ? QStringLiteral(" 1 older sample could not be kept.")
            : QStringLiteral(" %1 older samples could not be kept.").arg(status.dropped);
    }
    model.icon = QStringLiteral("exclamationmark.triangle.fill");
    model.color = ThemeColors::statusWarning();
    return model;
}

} // namespace tesmar
