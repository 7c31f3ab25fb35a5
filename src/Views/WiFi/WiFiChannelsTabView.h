#pragma once

#include <vector>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

class ChannelRowView;
class ThemedLabel;
class WiFiScanButton;
class WiFiScanCardHeader;

// The Channels tab: how crowded each channel of the 2.4 and 5 GHz bands is in the last scan, and
// the card of the current connection's channel.
class WiFiChannelsTabView : public QWidget {
    Q_OBJECT

public:
    explicit WiFiChannelsTabView(QWidget *parent = nullptr);

    void render(const ChannelsTabModel &model, const ScanButtonModel &scan);

    // For tests.
    WiFiScanButton *scanButton() const;
    bool showsGraph() const;
    QString emptyText() const;
    QString scanNote() const;
    ChannelRowView *bandRow(int index) const;
    QString channelText() const;
    QString bandText() const;
    QString widthText() const;
    QString networksOnChannelText() const;

signals:
    void scanRequested();

private:
    WiFiScanCardHeader *header_;
    ThemedLabel *empty_;
    QWidget *graph_;
    std::vector<ThemedLabel *> captions_;
    std::vector<ChannelRowView *> rows_;
    ThemedLabel *channel_;
    ThemedLabel *band_;
    ThemedLabel *widthLabel_;
    ThemedLabel *width_;
    ThemedLabel *networksLabel_;
    ThemedLabel *networks_;
};

} // namespace tesmar
