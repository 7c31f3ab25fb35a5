#pragma once

#include <QPointer>
#include <QWidget>

#include "Services/NetworkDiagnosticsService.h"
#include "Views/Components/VisibleRefresh.h"
#include "Views/Diagnostics/DiagnosticsExportSheet.h"
#include "Views/Diagnostics/DiagnosticsTab.h"

namespace tesmar {

class DiagnosticsReportTabView;
class PlainScrollArea;
class PortScanTabView;
class SecondaryButton;
class ToolScreenHeader;
class ToolTabBar;
class TracerouteTabView;

// The Diagnostics tab of the dashboard: a header with "Export Report", a bar of three tools
// (Traceroute, Port Scanner, Report) and the chosen tool below, scrolling. The screen owns its
// NetworkDiagnosticsService for as long as it exists and keeps what its tools share: the target
// host (one text for both host fields), the custom ports and the chosen tool. Traceroutes and port
// scans run only on a click; one keeps running while another tool is shown.
//
// Everything the tools show comes from the service's published state through the presenters, so
// what is shown is always what was measured: a trace or scan shows the host it ran against, not
// what the field holds by now.
class NetworkDiagnosticsView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        NetworkDiagnosticsService::Config service;
        // The file an export goes to (the desktop's save dialog by default).
        DiagnosticsExportSheet::ChooseFile chooseFile;
        // Where Copy puts the Markdown report (the clipboard by default).
        std::function<void(const QString &text)> copy;
    };

    explicit NetworkDiagnosticsView(QWidget *parent = nullptr);
    NetworkDiagnosticsView(Options options, QWidget *parent = nullptr);
    ~NetworkDiagnosticsView() override;

    // A public host name, as typed into the host fields when the screen opens.
    static QString defaultTargetHost() { return QStringLiteral("example.com"); }

    NetworkDiagnosticsService &service() { return *service_; }
    DiagnosticsTab selectedTab() const { return selectedTab_; }
    const QString &targetHost() const { return targetHost_; }
    const QString &customPorts() const { return customPorts_; }

    void selectTab(DiagnosticsTab tab);
    void setTargetHost(const QString &host);
    void setCustomPorts(const QString &ports);

    // The actions of the tools, as their buttons run them. A scan whose custom ports hold no port
    // does not start (the last results stay); the tab says why instead.
    void trace();
    void scanPorts();
    void copyReport();
    // Opens the export sheet (raises it when open).
    DiagnosticsExportSheet *showExportSheet();
    DiagnosticsExportSheet *exportSheet() const { return exportSheet_.data(); }

    // Draws the current state now (normally once per turn of the event loop while on screen).
    void refresh();

    ToolScreenHeader *header() const { return header_; }
    SecondaryButton *exportButton() const { return exportButton_; }
    ToolTabBar *tabBar() const { return tabBar_; }
    PlainScrollArea *scrollArea() const { return scroll_; }
    TracerouteTabView *tracerouteTab() const { return traceroute_; }
    PortScanTabView *portScanTab() const { return portScan_; }
    DiagnosticsReportTabView *reportTab() const { return report_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();

    Options options_;
    NetworkDiagnosticsService *service_;
    DiagnosticsTab selectedTab_ = DiagnosticsTab::traceroute;
    QString targetHost_ = defaultTargetHost();
    QString customPorts_;
    // Scan was clicked while the custom ports held no port: said until the field changes.
    bool nothingToScan_ = false;
    VisibleRefresh refresher_;

    ToolScreenHeader *header_ = nullptr;
    SecondaryButton *exportButton_ = nullptr;
    ToolTabBar *tabBar_ = nullptr;
    PlainScrollArea *scroll_ = nullptr;
    TracerouteTabView *traceroute_ = nullptr;
    PortScanTabView *portScan_ = nullptr;
    DiagnosticsReportTabView *report_ = nullptr;
    QPointer<DiagnosticsExportSheet> exportSheet_;
};

} // namespace tesmar
