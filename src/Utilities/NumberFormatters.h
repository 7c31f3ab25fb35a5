#pragma once

#include <optional>

#include <string>

#include <QString>

namespace tesmar {

// The shared latency, packet-loss and plain-number texts. Locale-independent and stateless.
struct NumberFormatters {
    NumberFormatters() = delete;

    // "—" when absent or not finite, "<1 ms", "9.9 ms" (one decimal below 10), "123 ms" (truncated).
    static QString latency(std::optional<double> ms);

    // "0%", "0.5%" (one decimal below 1), "42%" (truncated); "—" when not finite.
    static QString packetLoss(double percent);

    // printf's "%.<decimals>f" in the C locale (a point, exact ties rounded to even), whatever
    // the process locale; "nan", "inf", "-inf" for non-finite values. `decimals` is 0 to 17.
    static QString fixed(double value, int decimals);

    // The shortest decimal that reads back as the same double, always with a point and at least
    // one fractional digit: 0 → "0.0", 12 → "12.0", 0.1 → "0.1". Magnitudes below 0.0001 or from
    // 10^16 up use an exponent ("1e-05", "1e+16"); non-finite values give "nan", "inf", "-inf".
    static QString plainNumber(double value);
    // The same text appended to `out` (exports use it per field).
    static void appendPlainNumber(std::string &out, double value);
};

} // namespace tesmar
