#include "Views/WiFi/WiFiScanButton.h"

#include "Views/Components/Theme.h"

namespace tesmar {

WiFiScanButton::WiFiScanButton(QWidget *parent) : SecondaryButton(QStringLiteral("Scan"), parent)
{
    setObjectName(QStringLiteral("scanButton"));
    setFont(Theme::fontCaption());
    setFixedHeight(32);
    setSymbol(QStringLiteral("arrow.clockwise"));
}

void WiFiScanButton::render(const ScanButtonModel &model)
{
    setText(model.text);
    setSymbol(model.icon);
    setBusy(model.busy);
    setEnabled(model.enabled);
    setToolTip(model.enabled ? QString() : model.busy ? QStringLiteral("Scanning...") : QStringLiteral("No Wi-Fi interface"));
}

} // namespace tesmar
