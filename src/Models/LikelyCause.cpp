#include "Models/LikelyCause.h"

namespace tesmar {

QString text(LikelyCause cause)
{
    switch (cause) {
    case LikelyCause::wifiLink: return QStringLiteral("Wi-Fi Link");
    case LikelyCause::localNetwork: return QStringLiteral("Local Network");
    case LikelyCause::isp: return QStringLiteral("ISP");
    case LikelyCause::dns: return QStringLiteral("DNS Server");
    case LikelyCause::remoteSite: return QStringLiteral("Remote Site");
    case LikelyCause::unknown: return QStringLiteral("Unknown");
    }
    return {};
}

QString description(LikelyCause cause)
{
    switch (cause) {
    case LikelyCause::wifiLink: return QStringLiteral("Issue with Wi-Fi connection to router");
    case LikelyCause::localNetwork: return QStringLiteral("Issue within local network");
    case LikelyCause::isp: return QStringLiteral("Issue with internet service provider");
    case LikelyCause::dns: return QStringLiteral("Issue with DNS resolution");
    case LikelyCause::remoteSite: return QStringLiteral("Issue with remote server");
    case LikelyCause::unknown: return QStringLiteral("Unable to determine cause");
    }
    return {};
}

QString suggestion(LikelyCause cause)
{
    switch (cause) {
    case LikelyCause::wifiLink: return QStringLiteral("Try moving closer to your router or checking for interference");
    case LikelyCause::localNetwork: return QStringLiteral("Check your router and network equipment");
    case LikelyCause::isp: return QStringLiteral("Contact your internet service provider if issue persists");
    case LikelyCause::dns: return QStringLiteral("Try changing DNS servers (e.g., 1.1.1.1 or 8.8.8.8)");
    case LikelyCause::remoteSite: return QStringLiteral("The website or service may be experiencing issues");
    case LikelyCause::unknown: return QStringLiteral("Monitor the situation and gather more data");
    }
    return {};
}

} // namespace tesmar
