#pragma once

#include <QWidget>

#include "Views/Devices/NetworkScannerPresenter.h"

class QHBoxLayout;
class QVariantAnimation;

namespace tesmar {

class PaintedButton;
class SymbolView;
class ThemedLabel;

// The band at the top of the Devices tab, on the hero gradient: the title with the device and type
// counts, the scan status or the time of the last scan, the Scan or Stop button, and below it,
// while a scan runs, a thin progress strip.
class NetworkScannerHeader : public QWidget {
    Q_OBJECT

public:
    explicit NetworkScannerHeader(QWidget *parent = nullptr);

    void render(const NetworkScannerModel &model);

    // For tests of the wiring.
    PaintedButton *scanButton() const { return scanButton_; }
    QString devicesCapsuleText() const;
    QString typesCapsuleText() const;
    bool showsCapsules() const;
    QString statusText() const;
    bool showsStatus() const;
    bool showsSpinner() const;
    bool showsProgress() const;
    double progressShown() const; // the fraction the strip is heading to

signals:
    void scanClicked();
    void stopClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *band_ = nullptr;
    QWidget *devices_ = nullptr;
    QWidget *types_ = nullptr;
    QWidget *spinner_ = nullptr;
    ThemedLabel *status_ = nullptr;
    PaintedButton *scanButton_ = nullptr;
    QWidget *progress_ = nullptr;
    bool stops_ = false;
};

} // namespace tesmar
