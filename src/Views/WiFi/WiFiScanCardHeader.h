#pragma once

#include <optional>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

class ThemedLabel;
class WiFiScanButton;

// The head of the Channels and Networks cards: the card's title, optionally a count just left of
// the scan button, the scan button, and under them the line on the last scan when it was not a
// fresh list. The button's clicks come out as scanRequested().
class WiFiScanCardHeader : public QWidget {
    Q_OBJECT

public:
    explicit WiFiScanCardHeader(const QString &title, QWidget *parent = nullptr);

    void render(const ScanButtonModel &scan, const std::optional<QString> &count = std::nullopt);

    WiFiScanButton *scanButton() const { return button_; }
    QString countText() const;
    QString scanNote() const;

signals:
    void scanRequested();

private:
    ThemedLabel *count_;
    WiFiScanButton *button_;
    ThemedLabel *note_;
};

} // namespace tesmar
