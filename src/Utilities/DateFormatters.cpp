#include "Utilities/DateFormatters.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

namespace {

const QString kDash = QStringLiteral("\u2014");

// About 285,000 years either side of 1970: far beyond any real date, well inside what QDateTime
// and 64-bit milliseconds can hold.
constexpr double kLimitSeconds = 9.0e12;

bool usable(Date date)
{
    const double s = secondsSince1970(date);
    return std::isfinite(s) && std::fabs(s) < kLimitSeconds;
}

// Truncation toward zero, for finite values of moderate size (callers check).
long long whole(double value)
{
    constexpr double limit = 9.0e18;
    if (!std::isfinite(value))
        return 0;
    if (value >= limit)
        return static_cast<long long>(limit);
    if (value <= -limit)
        return static_cast<long long>(-limit);
    return static_cast<long long>(value);
}

QString localText(Date date, const QString &pattern)
{
    if (!usable(date))
        return kDash;
    return QLocale().toString(toQDateTime(date), pattern);
}

// --- the readable pattern ----------------------------------------------------------------------

// One piece of a Qt date/time format: a run of one field letter, or literal text (quoted parts
// keep their quotes so the pattern can be put back together unchanged).
struct Token {
    QString text;
    bool field = false;
};

bool isFieldLetter(QChar c)
{
    return c.unicode() < 128 && c.isLetter();
}

std::vector<Token> tokenize(const QString &pattern)
{
    std::vector<Token> tokens;
    auto literal = [&tokens](const QString &text) {
        if (!tokens.empty() && !tokens.back().field)
            tokens.back().text += text;
        else
            tokens.push_back({text, false});
    };
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            qsizetype end = i + 1;
            while (end < pattern.size()) {
                if (pattern.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < pattern.size() && pattern.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            literal(pattern.mid(i, end - i + 1));
            i = end + 1;
        } else if (isFieldLetter(c)) {
            qsizetype end = i;
            while (end < pattern.size() && pattern.at(end) == c)
                ++end;
            tokens.push_back({pattern.mid(i, end - i), true});
            i = end;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    return tokens;
}

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0x060C) || c == QChar(0x3001) || c == QChar(0xFF0C);
}

QString join(const std::vector<Token> &tokens)
{
    QString out;
    for (const Token &t : tokens)
        out += t.text;
    return out.trimmed();
}

// The long date without its weekday and with the month abbreviated.
QString mediumDatePattern(const QLocale &locale)
{
    std::vector<Token> tokens = tokenize(locale.dateFormat(QLocale::LongFormat));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token &t = tokens[i];
        if (!t.field)
            continue;
        if (t.text.startsWith(QLatin1Char('d')) && t.text.size() >= 3) {
            // Drop the weekday with the comma or blank that joined it to the rest.
            if (i + 1 < tokens.size() && !tokens[i + 1].field) {
                QString &after = tokens[i + 1].text;
                while (!after.isEmpty() && isSeparator(after.front()))
                    after.remove(0, 1);
            } else if (i + 1 == tokens.size() && i > 0 && !tokens[i - 1].field) {
                QString &before = tokens[i - 1].text;
                while (!before.isEmpty() && isSeparator(before.back()))
                    before.chop(1);
            }
            t.text.clear();
        } else if (t.text == QLatin1String("MMMM")) {
            t.text = QStringLiteral("MMM");
        }
    }
    return join(tokens);
}

// The long time without its zone.
QString mediumTimePattern(const QLocale &locale)
{
    std::vector<Token> tokens = tokenize(locale.timeFormat(QLocale::LongFormat));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].field || !tokens[i].text.startsWith(QLatin1Char('t')))
            continue;
        tokens[i].text.clear();
        if (i > 0 && !tokens[i - 1].field) {
            QString &before = tokens[i - 1].text;
            while (!before.isEmpty() && (before.back().isSpace() || before.back() == QLatin1Char('(')))
                before.chop(1);
        }
        if (i + 1 < tokens.size() && !tokens[i + 1].field) {
            QString &after = tokens[i + 1].text;
            while (!after.isEmpty() && (after.front().isSpace() || after.front() == QLatin1Char(')')))
                after.remove(0, 1);
        }
    }
    return join(tokens);
}

void appendDigits(std::string &out, long long value, int width)
{
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (n < width)
        out.append(static_cast<std::size_t>(width - n), '0');
    while (n > 0)
        out.push_back(buffer[--n]);
}

} // namespace

void DateFormatters::appendIso8601(std::string &out, Date date)
{
    if (!usable(date))
        return;
    const long long ms = static_cast<long long>(std::floor(secondsSince1970(date) * 1000.0 + 0.5));
    constexpr long long msPerDay = 86'400'000;
    long long days = ms / msPerDay;
    long long msOfDay = ms % msPerDay;
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }

    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    if (year < 0)
        out.push_back('-');
    appendDigits(out, year < 0 ? -year : year, 4);
    out.push_back('-');
    appendDigits(out, month, 2);
    out.push_back('-');
    appendDigits(out, day, 2);
    out.push_back('T');
    appendDigits(out, msOfDay / 3'600'000, 2);
    out.push_back(':');
    appendDigits(out, msOfDay / 60'000 % 60, 2);
    out.push_back(':');
    appendDigits(out, msOfDay / 1000 % 60, 2);
    out.push_back('.');
    appendDigits(out, msOfDay % 1000, 3);
    out.push_back('Z');
}

QString DateFormatters::iso8601(Date date)
{
    std::string text;
    appendIso8601(text, date);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString DateFormatters::readablePattern(const QLocale &locale)
{
    return mediumDatePattern(locale) + QStringLiteral(", ") + mediumTimePattern(locale);
}

QString DateFormatters::readable(Date date)
{
    if (!usable(date))
        return kDash;
    const QLocale locale;
    return locale.toString(toQDateTime(date), readablePattern(locale));
}

QString DateFormatters::timeOnly(Date date) { return localText(date, QStringLiteral("HH:mm:ss")); }

QString DateFormatters::shortTime(Date date) { return localText(date, QStringLiteral("HH:mm")); }

QString DateFormatters::shortDate(Date date) { return localText(date, QStringLiteral("MMM d")); }

QString DateFormatters::shortDateTime(Date date) { return localText(date, QStringLiteral("MMM d, HH:mm")); }

QString DateFormatters::fileTimestamp(Date date)
{
    if (!usable(date))
        return {};
    return QLocale::c().toString(toQDateTime(date), QStringLiteral("yyyy-MM-dd_HHmmss"));
}

QString DateFormatters::formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return kDash;
    if (seconds < 60)
        return QString::number(whole(seconds)) + QLatin1Char('s');
    if (seconds < 3600) {
        const long long m = whole(seconds / 60);
        const long long s = whole(std::fmod(seconds, 60));
        if (s >= 1)
            return QString::number(m) + QStringLiteral("m ") + QString::number(s) + QLatin1Char('s');
        return QString::number(m) + QLatin1Char('m');
    }
    const long long h = whole(seconds / 3600);
    const long long m = whole(std::fmod(seconds, 3600) / 60);
    if (m >= 1)
        return QString::number(h) + QStringLiteral("h ") + QString::number(m) + QLatin1Char('m');
    return QString::number(h) + QLatin1Char('h');
}

QString DateFormatters::relativeTime(Date from, Date now)
{
    const double elapsed = secondsBetween(from, now);
    if (!std::isfinite(elapsed))
        return kDash;
    if (elapsed < 60)
        return QStringLiteral("Just now");
    if (elapsed < 3600)
        return QString::number(whole(elapsed / 60)) + QStringLiteral("m ago");
    if (elapsed < 86400)
        return QString::number(whole(elapsed / 3600)) + QStringLiteral("h ago");
    return QString::number(whole(elapsed / 86400)) + QStringLiteral("d ago");
}

QString DateFormatters::relativeTime(Date from, const TimeProviding &clock)
{
    return relativeTime(from, clock.now());
}

} // namespace tesmar
