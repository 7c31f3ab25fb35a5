#include "Views/Dashboard/EventDetailPresenter.h"

#include <cmath>

#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"

namespace tesmar {

EventDetailModel EventDetailPresenter::present(const NetworkEvent &event, LinkWording::Link link)
{
    EventDetailModel model;
    model.icon = LinkWording::eventIcon(event.eventType, link);
    model.severityColor = color(event.severity);
    model.title = LinkWording::eventTitle(event.eventType, link);
    model.severityText = displayName(event.severity);
    model.causeText = LinkWording::causeText(event.likelyCause, link);

    model.rows.push_back({QStringLiteral("Started"), DateFormatters::readable(event.startTime)});
    if (event.endTime)
        model.rows.push_back({QStringLiteral("Ended"), DateFormatters::readable(*event.endTime)});
    model.rows.push_back({QStringLiteral("Duration"), event.durationString()});
    if (const auto trigger = triggerValueText(event.triggerValue, event.thresholdValue))
        model.rows.push_back({QStringLiteral("Trigger Value"), *trigger});

    model.causeHeading = QStringLiteral("Likely Cause");
    model.causeDescription = LinkWording::causeDescription(event.likelyCause, link);
    model.causeSuggestion = LinkWording::causeSuggestion(event.likelyCause, link);
    model.causeTint = model.severityColor;
    model.causeTint.opacity *= 0.08;
    return model;
}

std::optional<QString> EventDetailPresenter::triggerValueText(std::optional<double> trigger, std::optional<double> threshold)
{
    // A stored row may hold anything; a value that is not a number is as good as absent.
    if (!trigger || !threshold || !std::isfinite(*trigger) || !std::isfinite(*threshold))
        return std::nullopt;
    return NumberFormatters::fixed(*trigger, 1) + QStringLiteral(" (threshold: ") + NumberFormatters::fixed(*threshold, 1)
        + QStringLiteral(")");
}

} // namespace tesmar
