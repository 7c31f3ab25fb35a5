#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "Services/NetworkScannerService.h"
#include "Views/Components/VisibleRefresh.h"
#include "Views/Devices/NetworkScannerPresenter.h"

class QLineEdit;
class QMenu;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace tesmar {

class DeviceCard;
class DeviceDetailPanel;
class FilterChip;
class NetworkScannerHeader;
class PaintedButton;
class PrimaryButton;
class ThemedLabel;
class TimeProviding;

// The Devices tab: discovers the devices of the local network on demand and lets the user search,
// filter, sort and inspect them. It owns its scanner for as long as it lives (the dashboard makes
// the screen when the tab is chosen and drops it when another is), starts a scan only on a click,
// and brings its own header and scrolling.
//
// Below the header: the empty state while nothing is known and no scan runs; otherwise the list
// column (search, order, type chips, the devices) beside the detail side of the selected device.
class NetworkScannerView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The scanner's parts; every empty member gets the real one.
        NetworkScannerService::Dependencies scanner;
        // Hands an address to the desktop and later tells whether an application opened it
        // (UrlOpener by default).
        std::function<void(const QUrl &url, std::function<void(bool opened)> done)> openUrl;
        // Puts text on the clipboard (the system clipboard by default).
        std::function<void(const QString &text)> copyText;
    };

    explicit NetworkScannerView(QWidget *parent = nullptr);
    explicit NetworkScannerView(Options options, QWidget *parent = nullptr);
    ~NetworkScannerView() override;

    NetworkScannerService &scanner() const { return *scanner_; }
    NetworkScannerPresenter &presenter() { return presenter_; }
    const NetworkScannerModel &model() const { return model_; }

    // For tests of the wiring.
    NetworkScannerHeader *header() const { return header_; }
    QWidget *emptyState() const { return emptyState_; }
    QWidget *mainArea() const { return mainArea_; }
    PrimaryButton *startButton() const { return startButton_; }
    ThemedLabel *emptyWarning() const { return emptyWarningText_; }
    QWidget *noticeRow() const { return notice_; }
    QString noticeText() const;
    QLineEdit *searchField() const { return search_; }
    QWidget *clearSearchButton() const { return clearSearch_; }
    PaintedButton *sortButton() const { return sortButton_; }
    QMenu *sortMenu() const { return sortMenu_; }
    QWidget *chipStrip() const { return chipStrip_; }
    const std::vector<FilterChip *> &chips() const { return chips_; }
    const std::vector<DeviceCard *> &cards() const { return cards_; }
    QWidget *emptyDetail() const { return emptyDetail_; }
    DeviceDetailPanel *detailPanel() const { return detail_; }
    const QTimer &lastScanTimer() const { return lastScanTimer_; }

public slots:
    // Renders the state as it is now (the relative time of the last scan included).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    QWidget *buildEmptyState();
    QWidget *buildMainArea();
    QWidget *buildToolbar();
    void renderChips();
    void renderCards();
    void selectCard(std::size_t index);
    void runAction(const DeviceDetailModel::Action &action);
    void scheduleLastScanRefresh();

    Options options_;
    std::unique_ptr<NetworkScannerService> scanner_;
    TimeProviding &clock_;
    NetworkScannerPresenter presenter_;
    NetworkScannerModel model_;
    VisibleRefresh refresh_;
    QTimer lastScanTimer_;

    NetworkScannerHeader *header_ = nullptr;
    QStackedWidget *content_ = nullptr;
    QWidget *emptyState_ = nullptr;
    QWidget *emptyWarning_ = nullptr;
    ThemedLabel *emptyWarningText_ = nullptr;
    PrimaryButton *startButton_ = nullptr;
    QWidget *mainArea_ = nullptr;
    QWidget *notice_ = nullptr;
    ThemedLabel *noticeText_ = nullptr;
    QLineEdit *search_ = nullptr;
    QWidget *clearSearch_ = nullptr;
    PaintedButton *sortButton_ = nullptr;
    QMenu *sortMenu_ = nullptr;
    QScrollArea *chipStrip_ = nullptr;
    QHBoxLayout *chipRow_ = nullptr;
    std::vector<FilterChip *> chips_;
    QString chipArrangement_; // the chips as last shown, and which one was selected
    QScrollArea *list_ = nullptr;
    QVBoxLayout *cardColumn_ = nullptr;
    std::vector<DeviceCard *> cards_;
    QStackedWidget *detailSide_ = nullptr;
    QWidget *emptyDetail_ = nullptr;
    DeviceDetailPanel *detail_ = nullptr;
};

} // namespace tesmar
