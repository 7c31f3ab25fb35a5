#include "Models/LinkWording.h"

namespace tesmar {

namespace {

using Link = LinkWording::Link;

bool isWiFi(Link link) { return link == Link::wifi; }

} // namespace

bool LinkWording::speaksOfLink(const NetworkEvent &event)
{
    return event.eventType == EventType::wifiDrop || event.likelyCause == LikelyCause::wifiLink;
}

QString LinkWording::eventTitle(EventType type, Link link)
{
    if (type == EventType::wifiDrop && !isWiFi(link))
        return QStringLiteral("Local Network Drop");
    return text(type);
}

QString LinkWording::eventIcon(EventType type, Link link)
{
    if (type == EventType::wifiDrop && !isWiFi(link))
        return QStringLiteral("network.slash");
    return icon(type);
}

QString LinkWording::routerLostDetails(Link link)
{
    switch (link) {
    case Link::wifi: return QStringLiteral("Wi-Fi connection to router lost");
    case Link::wired: return QStringLiteral("Wired connection to router lost");
    case Link::cellular:
    case Link::unknown: break;
    }
    return QStringLiteral("Connection to router lost");
}

QString LinkWording::eventDetails(const NetworkEvent &event, Link link)
{
    if (event.eventType == EventType::wifiDrop && event.details == routerLostDetails(Link::wifi))
        return routerLostDetails(link);
    return event.details;
}

QString LinkWording::causeText(LikelyCause cause, Link link)
{
    if (cause == LikelyCause::wifiLink && !isWiFi(link))
        return text(LikelyCause::localNetwork);
    return text(cause);
}

QString LinkWording::causeDescription(LikelyCause cause, Link link)
{
    if (cause != LikelyCause::wifiLink || isWiFi(link))
        return description(cause);
    if (link == Link::wired)
        return QStringLiteral("Issue with the wired connection to router");
    return description(LikelyCause::localNetwork);
}

QString LinkWording::causeSuggestion(LikelyCause cause, Link link)
{
    if (cause != LikelyCause::wifiLink || isWiFi(link))
        return suggestion(cause);
    if (link == Link::wired)
        return QStringLiteral("Check the network cable and your router");
    return suggestion(LikelyCause::localNetwork);
}

QString LinkWording::statusDescription(const NetworkMetric &metric, Link link)
{
    if (!metric.localNetworkReachable() && !isWiFi(link))
        return QStringLiteral("Router unreachable");
    return metric.statusDescription();
}

QString LinkWording::routerUnreachable(Link link)
{
    switch (link) {
    case Link::wifi: return QStringLiteral("Cannot reach your router. Check Wi-Fi connection.");
    case Link::wired: return QStringLiteral("Cannot reach your router. Check the network cable.");
    case Link::cellular:
    case Link::unknown: break;
    }
    return QStringLiteral("Cannot reach your router. Check your network connection.");
}

} // namespace tesmar
