#pragma once

#include <QByteArrayView>
#include <QString>

namespace tesmar {

// Network names as they travel: up to 32 bytes of anything. They are data, never markup.
class WiFiSsid {
public:
    // The name for display: UTF-8 decoded with each invalid sequence replaced by U+FFFD, and
    // control characters (including NUL and line breaks) replaced by U+FFFD too, so a name can
    // neither end a text early nor break a line. Never fails.
    static QString displayText(QByteArrayView ssid);

    // A hidden network sends an empty name or one made only of NUL bytes.
    static bool isHidden(QByteArrayView ssid);
};

} // namespace tesmar
