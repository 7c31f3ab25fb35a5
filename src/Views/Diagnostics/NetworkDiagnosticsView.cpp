#include "Views/Diagnostics/NetworkDiagnosticsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Views/Components/FilledPanel.h"
#include "Views/Components/PlainScrollArea.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ToolScreenHeader.h"
#include "Views/Components/ToolTabBar.h"
#include "Views/Diagnostics/DiagnosticsReportPresenter.h"
#include "Views/Diagnostics/DiagnosticsReportTabView.h"
#include "Views/Diagnostics/PortScanTabView.h"
#include "Views/Diagnostics/TracerouteTabView.h"

namespace tesmar {

namespace {

void copyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace

NetworkDiagnosticsView::NetworkDiagnosticsView(QWidget *parent) : NetworkDiagnosticsView(Options{}, parent) {}

NetworkDiagnosticsView::NetworkDiagnosticsView(Options options, QWidget *parent)
    : QWidget(parent), options_(std::move(options)), service_(new NetworkDiagnosticsService(options_.service, SystemTimeProvider::shared(), this)),
      refresher_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("diagnosticsScreen"));
    if (!options_.chooseFile)
        options_.chooseFile = DiagnosticsExportSheet::fileDialog();
    if (!options_.copy)
        options_.copy = copyToClipboard;
    build();

    const auto schedule = [this] { refresher_.schedule(); };
    for (auto signal : {&NetworkDiagnosticsService::tracerouteResultsChanged, &NetworkDiagnosticsService::portScanResultsChanged,
             &NetworkDiagnosticsService::isRunningTracerouteChanged, &NetworkDiagnosticsService::isRunningPortScanChanged,
             &NetworkDiagnosticsService::tracerouteProgressChanged, &NetworkDiagnosticsService::portScanProgressChanged,
             &NetworkDiagnosticsService::tracerouteHostChanged, &NetworkDiagnosticsService::portScanHostChanged,
             &NetworkDiagnosticsService::tracerouteErrorChanged, &NetworkDiagnosticsService::portScanErrorChanged})
        connect(service_, signal, this, schedule);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

NetworkDiagnosticsView::~NetworkDiagnosticsView() = default;

void NetworkDiagnosticsView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new ToolScreenHeader(QStringLiteral("Network Diagnostics"), QStringLiteral("Traceroute, port scanning & diagnostics"));
    exportButton_ = new SecondaryButton(QStringLiteral("Export Report"));
    exportButton_->setObjectName(QStringLiteral("exportReportButton"));
    exportButton_->setSymbol(QStringLiteral("square.and.arrow.up"));
    exportButton_->setAutoDefault(false);
    connect(exportButton_, &QAbstractButton::clicked, this, [this] { showExportSheet(); });
    // The button's tint is made for a card; on the gradient it sits on a plate of the card colour.
    auto *plate = new FilledPanel(ThemeColors::backgroundCard(0.94), 16);
    auto *plateLayout = new QHBoxLayout(plate);
    plateLayout->setContentsMargins(0, 0, 0, 0);
    plateLayout->addWidget(exportButton_);
    plate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header_->trailingLayout()->addWidget(plate, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    tabBar_ = new ToolTabBar;
    connect(tabBar_, &ToolTabBar::tabClicked, this, [this](int index) {
        const auto &tabs = allCases<DiagnosticsTab>();
        if (index >= 0 && static_cast<size_t>(index) < tabs.size())
            selectTab(tabs[static_cast<size_t>(index)]);
    });
    column->addWidget(tabBar_);

    scroll_ = new PlainScrollArea;
    scroll_->setObjectName(QStringLiteral("diagnosticsScroll"));
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0); // each tool pads itself, with room for its cards' shadows
    stack->setSpacing(0);
    traceroute_ = new TracerouteTabView;
    portScan_ = new PortScanTabView;
    report_ = new DiagnosticsReportTabView;
    stack->addWidget(traceroute_);
    stack->addWidget(portScan_);
    stack->addWidget(report_);
    stack->addStretch(1);
    scroll_->setContent(content);
    column->addWidget(scroll_, 1);

    // Both host fields edit the one target host.
    for (QLineEdit *field : {traceroute_->hostField(), portScan_->hostField()}) {
        field->setText(targetHost_);
        connect(field, &QLineEdit::textEdited, this, &NetworkDiagnosticsView::setTargetHost);
    }
    connect(portScan_->portsField(), &QLineEdit::textEdited, this, &NetworkDiagnosticsView::setCustomPorts);
    connect(traceroute_, &TracerouteTabView::traceRequested, this, &NetworkDiagnosticsView::trace);
    connect(traceroute_, &TracerouteTabView::cancelRequested, service_, &NetworkDiagnosticsService::cancelTraceroute);
    connect(portScan_, &PortScanTabView::scanRequested, this, &NetworkDiagnosticsView::scanPorts);
    connect(portScan_, &PortScanTabView::cancelRequested, service_, &NetworkDiagnosticsService::cancelPortScan);
    connect(report_, &DiagnosticsReportTabView::copyRequested, this, &NetworkDiagnosticsView::copyReport);
}

void NetworkDiagnosticsView::selectTab(DiagnosticsTab tab)
{
    if (tab == selectedTab_)
        return;
    selectedTab_ = tab;
    refresh();
}

void NetworkDiagnosticsView::setTargetHost(const QString &host)
{
    targetHost_ = host;
    for (QLineEdit *field : {traceroute_->hostField(), portScan_->hostField()}) {
        if (field->text() != host)
            field->setText(host);
    }
}

void NetworkDiagnosticsView::setCustomPorts(const QString &ports)
{
    customPorts_ = ports;
    nothingToScan_ = false;
    if (portScan_->portsField()->text() != ports)
        portScan_->portsField()->setText(ports);
    refresher_.schedule();
}

void NetworkDiagnosticsView::trace() { service_->runTraceroute(targetHost_, TracerouteTabPresenter::maxHops); }

void NetworkDiagnosticsView::scanPorts()
{
    if (service_->isRunningPortScan())
        return;
    const ParsedPorts parsed = PortScanTabPresenter::parsePorts(customPorts_);
    nothingToScan_ = PortScanTabPresenter::leavesNothingToScan(parsed);
    if (nothingToScan_) {
        refresher_.schedule();
        return;
    }
    service_->runPortScan(targetHost_, parsed.ports);
}

void NetworkDiagnosticsView::copyReport() { options_.copy(service_->generateDiagnosticsReport().toMarkdown()); }

DiagnosticsExportSheet *NetworkDiagnosticsView::showExportSheet()
{
    if (exportSheet_) {
        exportSheet_->raise();
        exportSheet_->activateWindow();
        return exportSheet_;
    }
    auto makeContent = [service = QPointer<NetworkDiagnosticsService>(service_)](int index) {
        if (!service)
            return QString();
        const NetworkDiagnosticsService::DiagnosticsReport report = service->generateDiagnosticsReport();
        return index == 1 ? report.toJSON() : report.toMarkdown();
    };
    auto *sheet = new DiagnosticsExportSheet(std::move(makeContent), options_.chooseFile, this);
    // However it ends (saved, cancelled, closed), the sheet goes; the next export builds a new one.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    exportSheet_ = sheet;
    sheet->open();
    return sheet;
}

void NetworkDiagnosticsView::refresh()
{
    refresher_.markCurrent();
    std::vector<ToolTabBar::Tab> tabs;
    for (const DiagnosticsTab tab : allCases<DiagnosticsTab>())
        tabs.push_back({text(tab), icon(tab), tab == selectedTab_});
    tabBar_->render(tabs);

    traceroute_->setVisible(selectedTab_ == DiagnosticsTab::traceroute);
    portScan_->setVisible(selectedTab_ == DiagnosticsTab::portScan);
    report_->setVisible(selectedTab_ == DiagnosticsTab::report);

    const TracerouteState traceroute = TracerouteState::of(*service_);
    const PortScanState portScan = PortScanState::of(*service_);
    traceroute_->render(TracerouteTabPresenter::present(traceroute));
    portScan_->render(PortScanTabPresenter::present(portScan, customPorts_, nothingToScan_));
    // The network information is read afresh whenever the report is drawn while on screen.
    if (selectedTab_ == DiagnosticsTab::report)
        report_->render(DiagnosticsReportPresenter::present(service_->config().networkInfo(), traceroute, portScan));
}

void NetworkDiagnosticsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresher_.shown();
}

void NetworkDiagnosticsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
