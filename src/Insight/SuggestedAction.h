#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace tesmar {

// Something the user can do about an incident, and why it helps.
struct SuggestedAction {
    QUuid id;
    int priority = 0;
    QString action;
    QString reason;
    std::optional<QString> learnMoreTopic;

    bool operator==(const SuggestedAction &) const = default;

    // {"id", "priority", "action", "reason", "learnMoreTopic"}; the last is optional.
    QJsonObject toJson() const;
    static std::optional<SuggestedAction> fromJson(const QJsonObject &object);
};

} // namespace tesmar
