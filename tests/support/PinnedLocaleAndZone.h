#pragma once

#include <ctime>

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace tesmar::test {

// Pins the default locale and the local time zone for one test (readable dates, hour texts), and
// puts both back afterwards.
class PinnedLocaleAndZone {
public:
    explicit PinnedLocaleAndZone(const QString &locale = QStringLiteral("en_US"), const char *zone = "UTC")
        : savedLocale_(QLocale()), hadZone_(qEnvironmentVariableIsSet("TZ")), savedZone_(qgetenv("TZ"))
    {
        QLocale::setDefault(QLocale(locale));
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedLocaleAndZone()
    {
        QLocale::setDefault(savedLocale_);
        if (hadZone_)
            qputenv("TZ", savedZone_);
        else
            qunsetenv("TZ");
        tzset();
    }
    PinnedLocaleAndZone(const PinnedLocaleAndZone &) = delete;
    PinnedLocaleAndZone &operator=(const PinnedLocaleAndZone &) = delete;

private:
    QLocale savedLocale_;
    bool hadZone_;
    QByteArray savedZone_;
};

} // namespace tesmar::test
