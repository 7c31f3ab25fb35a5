#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/LinkWording.h"
#include "Models/NetworkEvent.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// What the event detail panel shows for one event: the title row, the facts, and the likely cause
// with its explanation and advice.
struct EventDetailModel {
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };

    QString icon;           // the event type's symbol, in the link's words
    NamedColor severityColor;
    QString title;          // "Internet Drop"; a Wi-Fi drop off Wi-Fi is a "Local Network Drop"
    QString severityText;   // "Minor" ... "Critical", drawn in the severity colour
    QString causeText;      // "ISP", after a "•"; the cause in the link's words
    std::vector<Row> rows;  // Started, Ended (once ended), Duration, Trigger Value (with both values)
    QString causeHeading;   // "Likely Cause"
    QString causeDescription;
    QString causeSuggestion;
    NamedColor causeTint;   // the severity colour at 8 %, behind the likely cause in light mode

    bool operator==(const EventDetailModel &) const = default;
};

class EventDetailPresenter {
public:
    EventDetailPresenter() = delete;

    // The type, its symbol, the likely cause, its explanation and its advice speak of the link the
    // event happened on.
    static EventDetailModel present(const NetworkEvent &event, LinkWording::Link link);

    // "250.0 (threshold: 120.0)"; nothing when either value is absent or not a finite number.
    static std::optional<QString> triggerValueText(std::optional<double> trigger, std::optional<double> threshold);
};

} // namespace tesmar
