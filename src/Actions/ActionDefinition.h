#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "Actions/ActionCall.h"

namespace tesmar {

// One action the desktop and scripts can run, as the action registry lists it.
struct ActionDefinition {
    struct Parameter {
        QString name;      // "reportType"
        QString title;     // "Report Type"
        QString signature; // its D-Bus type: "s", "b" or "i"
        std::optional<QVariant> defaultValue; // absent: the parameter may be left unset
        QStringList allowedValues;            // for a choice: the texts it accepts
        std::optional<int> minimum;
        std::optional<int> maximum;
        // A parameter that may be left unset is given through a method of its own.
        QString methodWhenSet;

        bool operator==(const Parameter &) const = default;
    };

    // A ready-made phrase: its text ("Tesmar" filled in) and the call it makes, parameters bound.
    struct Phrase {
        QString text;
        ActionCall call;

        bool operator==(const Phrase &) const = default;
    };

    QString method; // the action service's method (the one for unset optional parameters)
    QString title;  // "Run Speed Test"
    std::vector<Parameter> parameters;
    QString resultSignature; // "a{sv}" for an entity, "s" for a text, "b" for a yes/no, "" for none
    bool opensApplication = false;
    // A ready-made shortcut: short title, symbol and three phrases. Empty for the actions that are
    // only offered to scripts.
    QString shortTitle;
    QString systemImageName;
    std::vector<Phrase> phrases;

    bool hasShortcut() const { return !phrases.empty(); }
    bool operator==(const ActionDefinition &) const = default;
};

} // namespace tesmar
