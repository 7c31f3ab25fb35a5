#include "Views/Settings/PrivacyPresenter.h"

#include <QUrl>

#include "Models/AppSettings.h"
#include "Services/PingService.h"
#include "Services/SpeedTestService.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

using Row = PrivacyPageModel::Row;

Row item(const char *icon, const char *title, const QString &text)
{
    return {Row::Kind::item, QLatin1String(icon), ThemeColors::textSecondary(), QLatin1String(title), text};
}

Row notice(const char *icon, NamedColor color, const char *title, const QString &text)
{
    return {Row::Kind::notice, QLatin1String(icon), std::move(color), QLatin1String(title), text};
}

// The host of a URL as a connection names it: with its port when the URL gives one.
QString hostOf(const QUrl &url)
{
    return url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

Row notCollected(const char *text)
{
    return {Row::Kind::notCollected, QStringLiteral("xmark"), ThemeColors::statusBad(), QString(), QLatin1String(text)};
}

} // namespace

QString PrivacyPresenter::speedTestHosts(const AppSettings &settings)
{
    QStringList hosts;
    for (const QString &address : {settings.speedTestDownloadURL, settings.speedTestUploadURL}) {
        if (const std::optional<QUrl> url = SpeedTestService::transferURL(address); url && !hosts.contains(hostOf(*url)))
            hosts.append(hostOf(*url));
    }
    return hosts.join(QStringLiteral(" and "));
}

QString PrivacyPresenter::connectionList(const AppSettings &settings)
{
    const QString bullet = QStringLiteral("\n\u2022 ");
    // A target the user set is named as it is in force, with the default it replaced.
    const auto inForce = [](const QString &target, const QString &byDefault) {
        return target == byDefault ? QStringLiteral(" (default: ") + byDefault + QLatin1Char(')')
                                   : QStringLiteral(": ") + target + QStringLiteral(" (default: ") + byDefault + QLatin1Char(')');
    };
    const QString pingTarget = settings.pingTarget.isEmpty() ? AppSettings::defaultPingTarget() : settings.pingTarget;
    const QString httpHost = hostOf(QUrl(settings.httpTarget));
    const QString defaultHttpHost = hostOf(QUrl(AppSettings::defaultHttpTarget()));
    const QString speedHosts = speedTestHosts(settings);
    const QString latencyHost = SpeedTestService::defaultLatencyURL().host();
    return QStringLiteral("Tesmar only connects to:") + bullet
        + QStringLiteral("Your router's gateway (TCP port 80 or 443, for local latency)") + bullet
        + PingService::endpoint(pingTarget) + QStringLiteral(" (TCP connect for internet reachability)") + bullet
        + QStringLiteral("Configurable HTTP endpoint")
        + inForce(httpHost.isEmpty() ? settings.httpTarget : httpHost, defaultHttpHost) + bullet
        + QStringLiteral("Your system's DNS resolver, to look up the DNS target")
        + inForce(settings.dnsTarget, AppSettings::defaultDnsTarget()) + bullet
        + (speedHosts.isEmpty() ? QString() : speedHosts + QStringLiteral(", and ")) + latencyHost
        + QStringLiteral(" for latency (only during speed tests you start)") + bullet
        + QStringLiteral("Hosts you name in the tools, and devices on your local network when you scan it");
}

PrivacyPageModel PrivacyPresenter::present(const QString &dataFolder, const QString &configFolder, bool retentionInForce,
    const AppSettings &settings)
{
    // The speed tests name whose servers they use: the provider's while its addresses are in force.
    const QString speedHosts = speedTestHosts(settings);
    const QString measuredBy = speedHosts == speedTestHosts(AppSettings()) ? QStringLiteral("using Cloudflare's infrastructure")
        : speedHosts.isEmpty()                                             ? QStringLiteral("against the addresses you set")
                                                                           : QStringLiteral("against ") + speedHosts;
    PrivacyPageModel model;
    model.heroIcon = QStringLiteral("hand.raised.fill");
    model.title = QStringLiteral("Privacy First");
    model.subtitle = QStringLiteral("Your data stays on this computer");
    model.footerIcon = QStringLiteral("checkmark.seal.fill");
    model.footerText = QStringLiteral("No accounts, no analytics, no tracking");

    model.sections.push_back({QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("What We Collect"),
        {
            item("clock", "Connection Metrics",
                QStringLiteral("Latency, packet loss, jitter, and HTTP response times from health checks.")),
            item("speedometer", "Speed Test Results",
                QStringLiteral("Download and upload speeds measured ") + measuredBy + QStringLiteral(", when you start a test.")),
            item("exclamationmark.triangle", "Network Events", QStringLiteral("Detected dips and drops with timestamps and duration.")),
            item("network", "Connection Details",
                QStringLiteral("With each check: the network interface it used, and this computer's and the router's "
                               "local addresses.")),
        }});
    model.sections.push_back({QStringLiteral("lock.shield"), QStringLiteral("Wi-Fi Details Read Locally"),
        {notice("info.circle.fill", ThemeColors::primaryPurple(), "Read on this computer, never sent",
            QStringLiteral("For the WiFi and History tabs, Tesmar reads from this computer's wireless interface:\n"
                           "\u2022 Wi-Fi network name (SSID)\n"
                           "\u2022 Signal strength and noise\n"
                           "\u2022 Access point (BSSID)\n"
                           "\u2022 Wi-Fi channel\n"
                           "\u2022 Its own log of Wi-Fi connection changes\n\n"
                           "These readings stay on this computer and are never sent to anyone."))}});
    model.sections.push_back({QStringLiteral("cylinder"), QStringLiteral("Where It's Stored"),
        {
            notice("checkmark.circle.fill", ThemeColors::statusGood(), "Local SQLite Database Only",
                QStringLiteral("All data is stored locally on this computer: the history in ") + dataFolder
                    + QStringLiteral(", the settings, the Wi-Fi connection log and the daily bandwidth totals in ") + configFolder
                    + QStringLiteral(". Data is never transmitted to any server.")),
            notice("clock.badge.checkmark.fill", ThemeColors::statusGood(), "Automatic Cleanup",
                retentionInForce
                    ? QStringLiteral("Data older than your retention setting is automatically deleted. Default is 7 days.")
                    : QStringLiteral("No data retention is in force for your history, so nothing is deleted automatically "
                                     "until you choose one in Settings \u2192 Data.")),
        }});
    model.sections.push_back({QStringLiteral("xmark.shield"), QStringLiteral("What We Don't Collect"),
        {
            notCollected("Analytics or crash reports"),
            notCollected("Personal information"),
            notCollected("Browsing history or traffic content"),
            notCollected("Data about other devices on your network"),
            notCollected("Wi-Fi passwords or security settings"),
        }});
    model.sections.push_back({QStringLiteral("network"), QStringLiteral("Network Access"),
        {notice("info.circle.fill", ThemeColors::primaryPurple(), "Minimal Outbound Connections", connectionList(settings))}});
    model.sections.push_back({QStringLiteral("square.and.arrow.up"), QStringLiteral("Your Data, Your Choice"),
        {
            notice("arrow.down.doc.fill", ThemeColors::primaryPurple(), "Full Data Export",
                QStringLiteral("Export all your data anytime in CSV, JSON, or Markdown report format. You have complete "
                               "control over your network quality history.")),
            notice("trash.fill", ThemeColors::statusBad(), "Delete Anytime",
                QStringLiteral("Clear the history, the Wi-Fi connection log and the daily bandwidth totals from Settings "
                               "\u2192 Data \u2192 Clear All Data.")),
        }});
    return model;
}

} // namespace tesmar
