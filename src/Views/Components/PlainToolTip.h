#pragma once

#include <QString>

namespace tesmar {

// A tool tip that shows `text` as it is. Qt takes a tool tip that looks like markup for rich text,
// so a host name, vendor or network name that arrived from the network would otherwise be drawn as
// HTML. Empty for empty text (no tool tip).
inline QString plainToolTip(const QString &text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace tesmar
