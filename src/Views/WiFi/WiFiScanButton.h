#pragma once

#include "Views/Components/SecondaryButton.h"
#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

// The "Scan" button of the Channels and Networks tabs: a small secondary button that is disabled
// and shows a spinner for as long as the service scans (a scan can take up to 15 s).
class WiFiScanButton : public SecondaryButton {
    Q_OBJECT

public:
    explicit WiFiScanButton(QWidget *parent = nullptr);

    void render(const ScanButtonModel &model);
};

} // namespace tesmar
