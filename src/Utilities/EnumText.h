#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// Text-valued enumerations: each declares `QString text(E)` and specialises EnumCases<E> with
// `static constexpr std::array values` listing its cases in declaration order.
template <typename E> struct EnumCases;

template <typename E> constexpr const auto &allCases() { return EnumCases<E>::values; }

// Exact, case-sensitive match of the whole text; any other text is no value.
template <typename E> std::optional<E> fromText(const QString &candidate)
{
    for (E value : EnumCases<E>::values) {
        if (text(value) == candidate)
            return value;
    }
    return std::nullopt;
}

} // namespace tesmar
