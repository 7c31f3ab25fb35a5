#include "Utilities/NumberFormatters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tesmar {

namespace {

// Truncation toward zero; callers pass finite values.
long long whole(double value)
{
    constexpr double limit = 9.0e18;
    if (value >= limit)
        return static_cast<long long>(limit);
    if (value <= -limit)
        return static_cast<long long>(-limit);
    return static_cast<long long>(value);
}

} // namespace

QString NumberFormatters::fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    decimals = std::clamp(decimals, 0, 17);
    char buffer[400]; // DBL_MAX has 309 integer digits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString NumberFormatters::latency(std::optional<double> ms)
{
    if (!ms || !std::isfinite(*ms))
        return QStringLiteral("\u2014");
    if (*ms < 1)
        return QStringLiteral("<1 ms");
    if (*ms < 10)
        return fixed(*ms, 1) + QStringLiteral(" ms");
    return QString::number(whole(*ms)) + QStringLiteral(" ms");
}

QString NumberFormatters::packetLoss(double percent)
{
    if (!std::isfinite(percent))
        return QStringLiteral("\u2014");
    if (percent == 0)
        return QStringLiteral("0%");
    if (percent < 1)
        return fixed(percent, 1) + QLatin1Char('%');
    return QString::number(whole(percent)) + QLatin1Char('%');
}

void NumberFormatters::appendPlainNumber(std::string &out, double value)
{
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
        plain ? std::chars_format::fixed : std::chars_format::scientific);
    const std::size_t length = static_cast<std::size_t>(result.ptr - buffer);
    out.append(buffer, length);
    if (plain && std::memchr(buffer, '.', length) == nullptr)
        out.append(".0");
}

QString NumberFormatters::plainNumber(double value)
{
    std::string text;
    appendPlainNumber(text, value);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tesmar
