#include "Platform/WiFiSsid.h"

#include <algorithm>

namespace tesmar {

QString WiFiSsid::displayText(QByteArrayView ssid)
{
    QString text = QString::fromUtf8(ssid);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            c = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

bool WiFiSsid::isHidden(QByteArrayView ssid)
{
    return std::all_of(ssid.begin(), ssid.end(), [](char c) { return c == '\0'; });
}

} // namespace tesmar
