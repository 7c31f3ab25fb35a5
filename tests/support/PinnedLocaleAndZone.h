#pragma once

#include <ctime>

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace tesmar::test {

// Pins the default locale and the local time zone for one test (readable dates, hour texts, file
// names in local time) and puts both back afterwards.
class PinnedLocaleAndZone {
public:
    explicit PinnedLocaleAndZone(const char *locale = "en_US", const char *zone = "UTC")
        : savedLocale_(QLocale()), hadZone_(qEnvironmentVariableIsSet("TZ")), savedZone_(qgetenv("TZ"))
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        setZone(zone);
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

    static void setZone(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QLocale savedLocale_;
    bool hadZone_;
    QByteArray savedZone_;
};

} // namespace tesmar::test
