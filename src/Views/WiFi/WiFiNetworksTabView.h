#pragma once

#include <vector>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

class DividedList;
class ThemedLabel;
class WiFiScanButton;
class WiFiScanCardHeader;

// The Networks tab: the networks of the last scan, strongest first, each with its signal bars,
// name, channel, band, security and level; the network in use carries a "Connected" badge.
class WiFiNetworksTabView : public QWidget {
    Q_OBJECT

public:
    explicit WiFiNetworksTabView(QWidget *parent = nullptr);

    void render(const NetworksTabModel &model, const ScanButtonModel &scan);

    // For tests.
    WiFiScanButton *scanButton() const;
    QString countText() const;
    QString emptyText() const;
    int shownRows() const;
    int shownDividers() const;

signals:
    void scanRequested();

private:
    WiFiScanCardHeader *header_;
    ThemedLabel *empty_;
    DividedList *list_;
    std::vector<NetworkRowModel> shown_;
};

} // namespace tesmar
