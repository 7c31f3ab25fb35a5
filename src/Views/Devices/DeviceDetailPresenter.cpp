#include "Views/Devices/DeviceDetailPresenter.h"

#include <algorithm>

#include "Services/NetworkDiagnosticsService.h"
#include "Services/SweepPlan.h"
#include "Utilities/DateFormatters.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Devices/DeviceCardPresenter.h"

namespace tesmar {

namespace {

const QString emDash = QStringLiteral("\u2014");

bool contains(const std::vector<int> &ports, int port) { return std::find(ports.begin(), ports.end(), port) != ports.end(); }

} // namespace

std::optional<QUrl> DeviceDetailPresenter::deviceUrl(const QString &scheme, const QString &ipAddress)
{
    const std::optional<quint32> address = SweepPlan::parseIpv4(ipAddress);
    if (!address)
        return std::nullopt;
    QUrl url;
    url.setScheme(scheme);
    url.setHost(SweepPlan::ipv4Text(*address));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

EmptyDetailModel DeviceDetailPresenter::emptyDetail()
{
    return {QStringLiteral("arrow.left.circle"), QStringLiteral("Select a Device"),
        QStringLiteral("Click on a device from the list\nto view its details")};
}

QString DeviceDetailPresenter::openFailedNotice(const QUrl &url)
{
    return QStringLiteral("No application on this computer opened %1.").arg(url.toDisplayString());
}

DeviceDetailModel DeviceDetailPresenter::present(const Device &device)
{
    DeviceDetailModel m;
    m.typeIcon = icon(device.deviceType);
    m.typeColor = DeviceCardPresenter::deviceColor(device.deviceType);
    m.name = DeviceCardPresenter::displayName(device);
    if (device.isCurrentDevice)
        m.currentDeviceBadge = QStringLiteral("This Computer");
    m.typeName = text(device.deviceType);
    m.statusText = device.isOnline ? QStringLiteral("Online") : QStringLiteral("Offline");
    m.statusColor = device.isOnline ? ThemeColors::statusGood() : ThemeColors::statusBad();

    m.infoTitle = QStringLiteral("Network Information");
    m.infoIcon = QStringLiteral("network");
    const NamedColor primary = ThemeColors::textPrimary();
    m.rows.push_back({QStringLiteral("IP Address"), device.ipAddress, true, primary});
    m.rows.push_back({QStringLiteral("Hostname"), device.hostname.value_or(emDash), false, primary});
    m.rows.push_back({QStringLiteral("MAC Address"), device.macAddress.value_or(emDash), true, primary});
    m.rows.push_back({QStringLiteral("Vendor"), device.vendor.value_or(emDash), false, primary});
    if (const std::optional<double> ms = DeviceCardPresenter::shownResponseTime(device)) {
        m.rows.push_back({QStringLiteral("Response Time"), QString::number(*ms, 'f', 1) + QStringLiteral(" ms"), false,
            DeviceCardPresenter::responseTimeColor(*ms)});
    }
    m.rows.push_back({QStringLiteral("Last Seen"), DateFormatters::shortDateTime(device.lastSeen), false, primary});
    m.rows.push_back({QStringLiteral("Discovery"), device.discoveryMethod, false, primary});

    std::vector<int> ports = device.openPorts;
    std::sort(ports.begin(), ports.end());
    if (!ports.empty()) {
        m.portsTitle = QStringLiteral("Open Ports (%1)").arg(ports.size());
        for (int port : ports)
            m.ports.push_back({QString::number(port), NetworkDiagnosticsService::serviceName(port)});
    }
    m.portsIcon = QStringLiteral("bolt.horizontal");

    m.actionsTitle = QStringLiteral("Quick Actions");
    m.actionsIcon = QStringLiteral("bolt");
    const bool https = contains(device.openPorts, 443);
    if (https || contains(device.openPorts, 80)) {
        if (const std::optional<QUrl> url = deviceUrl(https ? QStringLiteral("https") : QStringLiteral("http"), device.ipAddress))
            m.actions.push_back({QStringLiteral("Open Web"), QStringLiteral("safari"), DeviceDetailModel::Action::Kind::openUrl, *url, {}});
    }
    if (contains(device.openPorts, 22)) {
        if (const std::optional<QUrl> url = deviceUrl(QStringLiteral("ssh"), device.ipAddress))
            m.actions.push_back({QStringLiteral("SSH"), QStringLiteral("terminal"), DeviceDetailModel::Action::Kind::openUrl, *url, {}});
    }
    m.actions.push_back({QStringLiteral("Copy IP"), QStringLiteral("doc.on.doc"), DeviceDetailModel::Action::Kind::copyAddress, {},
        device.ipAddress});
    return m;
}

} // namespace tesmar
