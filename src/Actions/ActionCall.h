#pragma once

#include <QString>
#include <QVariantList>

namespace tesmar {

// One call of an action service method: the method's name and its arguments, typed as on the bus.
struct ActionCall {
    QString method;
    QVariantList arguments;

    bool operator==(const ActionCall &) const = default;
};

} // namespace tesmar
