#include "Views/Devices/DeviceCardPresenter.h"

#include <cmath>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

NamedColor DeviceCardPresenter::deviceColor(DeviceType type)
{
    switch (type) {
    case DeviceType::router: return ThemeColors::primaryPurple();
    case DeviceType::computer: return ThemeColors::named("DeviceTypeComputer");
    case DeviceType::phone: return ThemeColors::named("DeviceTypePhone");
    case DeviceType::tv: return ThemeColors::named("DeviceTypeTV");
    case DeviceType::iot: return ThemeColors::named("DeviceTypeIoT");
    case DeviceType::printer: return ThemeColors::systemGray();
    case DeviceType::nas: return ThemeColors::named("DeviceTypeNAS");
    case DeviceType::camera: return ThemeColors::named("DeviceTypeCamera");
    case DeviceType::gameConsole: return ThemeColors::named("DeviceTypeGameConsole");
    case DeviceType::unknown: return ThemeColors::textSecondary();
    }
    return ThemeColors::textSecondary();
}

NamedColor DeviceCardPresenter::responseTimeColor(double milliseconds)
{
    if (milliseconds < 30)
        return ThemeColors::statusGood();
    if (milliseconds < 100)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

QString DeviceCardPresenter::displayName(const Device &device)
{
    return device.hostname ? *device.hostname : device.ipAddress;
}

std::optional<double> DeviceCardPresenter::shownResponseTime(const Device &device)
{
    if (!device.responseTimeMs || !std::isfinite(*device.responseTimeMs))
        return std::nullopt;
    return device.responseTimeMs;
}

DeviceCardModel DeviceCardPresenter::present(const Device &device, bool isSelected)
{
    DeviceCardModel m;
    m.id = device.id;
    m.ipAddress = device.ipAddress;
    m.name = displayName(device);
    m.showsCurrentDeviceStar = device.isCurrentDevice;
    if (!device.openPorts.empty())
        m.openPortCount = QString::number(device.openPorts.size());
    if (const std::optional<double> ms = shownResponseTime(device)) {
        // Whole milliseconds; the colour goes by the unrounded value.
        m.responseText = QString::number(*ms, 'f', 0) + QStringLiteral("ms");
        m.responseColor = responseTimeColor(*ms);
    }
    m.typeName = text(device.deviceType);
    m.typeIcon = icon(device.deviceType);
    m.typeColor = deviceColor(device.deviceType);
    m.onlineColor = device.isOnline ? ThemeColors::statusGood() : ThemeColors::statusBad();
    m.isSelected = isSelected;
    return m;
}

} // namespace tesmar
