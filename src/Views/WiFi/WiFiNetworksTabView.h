#pragma once

#include <vector>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

class QVBoxLayout;

namespace tesmar {

class ThemedLabel;
class WiFiScanButton;

// The Networks tab: the networks of the last scan, strongest first, each with its signal bars,
// name, channel, band, security and level; the network in use carries a "Connected" badge.
class WiFiNetworksTabView : public QWidget {
    Q_OBJECT

public:
    explicit WiFiNetworksTabView(QWidget *parent = nullptr);

    void render(const NetworksTabModel &model, const ScanButtonModel &scan);

    // For tests.
    WiFiScanButton *scanButton() const { return scanButton_; }
    QString countText() const;
    QString emptyText() const;
    int shownRows() const { return static_cast<int>(shown_.size()); }
    int shownDividers() const { return dividers_; }

signals:
    void scanRequested();

private:
    void rebuildRows(const std::vector<NetworkRowModel> &rows);

    WiFiScanButton *scanButton_;
    ThemedLabel *count_;
    ThemedLabel *scanNote_;
    ThemedLabel *empty_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    std::vector<NetworkRowModel> shown_;
    int dividers_ = 0;
};

} // namespace tesmar
