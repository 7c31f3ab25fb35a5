#include "Views/Diagnostics/PortScanTabView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/CappedScrollArea.h"
#include "Views/Diagnostics/DiagnosticsWidgets.h"

namespace tesmar {

namespace {

// A caption over a field.
QVBoxLayout *labelled(const QString &caption, QWidget *field)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new ThemedLabel(caption, Theme::fontCaption(), ThemeColors::textSecondary()));
    column->addWidget(field);
    return column;
}

QWidget *openPortRow(const OpenPortRowModel &model)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("openPort") + model.port);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto *port = new ThemedLabel(model.port, Theme::font(14, QFont::Bold, Theme::Design::monospaced), ThemeColors::statusGood());
    port->setObjectName(QStringLiteral("openPortNumber"));
    layout->addWidget(port);
    auto *service = new ThemedLabel(model.service, Theme::fontBody(), ThemeColors::textPrimary());
    service->setObjectName(QStringLiteral("openPortService"));
    layout->addWidget(service);
    layout->addStretch(1);
    if (model.responseTime) {
        auto *time = new ThemedLabel(*model.responseTime, Theme::fontCaption(), ThemeColors::textSecondary());
        time->setObjectName(QStringLiteral("openPortTime"));
        layout->addWidget(time, 0, Qt::AlignVCenter);
    }
    return row;
}

// A result card's header: symbol, title, and the count at the trailing side.
QHBoxLayout *resultHeader(const QString &symbol, NamedColor symbolColor, const QString &title, ThemedLabel *&count,
    NamedColor countColor)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(symbol, 15, std::move(symbolColor)), 0, Qt::AlignVCenter);
    header->addWidget(new ThemedLabel(title, Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    count = new ThemedLabel(QString(), Theme::fontCaption(), std::move(countColor));
    header->addWidget(count, 0, Qt::AlignVCenter);
    return header;
}

} // namespace

PortScanTabView::PortScanTabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("portScanTab"));
    build();
}

void PortScanTabView::build()
{
    auto *column = new QVBoxLayout(this);
    // Room around the cards for their shadows, which are drawn into this widget.
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Controls
    auto *controls = new Card(24);
    controls->setObjectName(QStringLiteral("portScanControlCard"));
    controls->contentLayout()->setSpacing(16);
    controls->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Port Scanner"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    auto *fields = new QHBoxLayout;
    fields->setSpacing(16);
    QWidget *hostField = formField(QStringLiteral("Enter hostname or IP"), host_);
    host_->setObjectName(QStringLiteral("portScanHostField"));
    fields->addLayout(labelled(QStringLiteral("Target Host"), hostField), 1);
    QWidget *portsField = formField(QStringLiteral("e.g., 80,443,8080"), ports_);
    ports_->setObjectName(QStringLiteral("customPortsField"));
    fields->addLayout(labelled(QStringLiteral("Custom Ports (optional)"), portsField), 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    scan_ = new PrimaryButton(QStringLiteral("Scan"));
    scan_->setObjectName(QStringLiteral("portScanButton"));
    scan_->setSymbol(QStringLiteral("play.fill"));
    connect(scan_, &QAbstractButton::clicked, this, &PortScanTabView::scanRequested);
    buttons->addWidget(scan_);
    cancel_ = new SecondaryButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("portScanCancelButton"));
    connect(cancel_, &QAbstractButton::clicked, this, &PortScanTabView::cancelRequested);
    buttons->addWidget(cancel_);
    const int buttonWidth = std::max(scan_->sizeHint().width(), cancel_->sizeHint().width());
    scan_->setMinimumWidth(buttonWidth);
    cancel_->setMinimumWidth(buttonWidth);
    // Return in either field scans as the button does, when the button is there to press (not
    // while a scan runs).
    for (QLineEdit *field : {host_, ports_}) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!scan_->isHidden() && scan_->isEnabled())
                scan_->click();
        });
    }
    // A blank caption keeps the button level with the fields under their captions.
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setSpacing(4);
    buttonColumn->addWidget(new ThemedLabel(QStringLiteral(" "), Theme::fontCaption(), ThemeColors::textSecondary()));
    buttonColumn->addLayout(buttons);
    fields->addLayout(buttonColumn);
    fields->setAlignment(buttonColumn, Qt::AlignBottom);
    controls->contentLayout()->addLayout(fields);

    ignoredRow_ = new MessageRow(QStringLiteral("exclamationmark.triangle"), ThemeColors::statusWarning(), ignoredText_);
    ignoredRow_->setObjectName(QStringLiteral("ignoredPorts"));
    ignoredText_->setFont(Theme::fontCaption());
    controls->contentLayout()->addWidget(ignoredRow_);

    progressBlock_ = new QWidget;
    progressBlock_->setObjectName(QStringLiteral("portScanProgress"));
    auto *progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    progressBar_ = new ProgressStrip;
    progress->addWidget(progressBar_);
    progressText_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    progressText_->setObjectName(QStringLiteral("portScanProgressText"));
    progressText_->setAlignment(Qt::AlignHCenter);
    progress->addWidget(progressText_);
    controls->contentLayout()->addWidget(progressBlock_);

    errorRow_ = new MessageRow(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::statusBad(), errorText_);
    errorRow_->setObjectName(QStringLiteral("portScanError"));
    controls->contentLayout()->addWidget(errorRow_);
    column->addWidget(controls);

    // Results: the caption, then the two cards side by side. They sit in this widget directly, so
    // their shadows have its margins to fall into.
    resultsCaption_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    resultsCaption_->setObjectName(QStringLiteral("portScanResultsCaption"));
    column->addWidget(resultsCaption_);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(24);

    auto *open = openCard_ = new Card(24);
    open->setObjectName(QStringLiteral("openPortsCard"));
    open->contentLayout()->setSpacing(16);
    open->contentLayout()->addLayout(resultHeader(QStringLiteral("checkmark.circle.fill"), ThemeColors::statusGood(),
        QStringLiteral("Open Ports"), openCount_, ThemeColors::statusGood()));
    openCount_->setObjectName(QStringLiteral("openPortCount"));
    noOpen_ = new ThemedLabel(QStringLiteral("No open ports found"), Theme::fontBody(), ThemeColors::textSecondary());
    noOpen_->setObjectName(QStringLiteral("noOpenPorts"));
    noOpen_->setAlignment(Qt::AlignCenter);
    noOpen_->setContentsMargins(0, 24, 0, 24);
    open->contentLayout()->addWidget(noOpen_);
    openRows_ = new QVBoxLayout;
    openRows_->setSpacing(16);
    open->contentLayout()->addLayout(openRows_);
    open->contentLayout()->addStretch(1);
    cards->addWidget(open, 1);

    auto *closed = closedCard_ = new Card(24);
    closed->setObjectName(QStringLiteral("closedPortsCard"));
    closed->contentLayout()->setSpacing(16);
    closed->contentLayout()->addLayout(resultHeader(QStringLiteral("xmark.circle.fill"), ThemeColors::textSecondary(),
        QStringLiteral("Closed Ports"), closedCount_, ThemeColors::textSecondary()));
    closedCount_->setObjectName(QStringLiteral("closedPortCount"));
    auto *scroll = new CappedScrollArea(200);
    auto *gridHolder = new QWidget;
    auto *gridLayout = new QVBoxLayout(gridHolder);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    closedGrid_ = new PortChipGrid;
    gridLayout->addWidget(closedGrid_);
    scroll->setContent(gridHolder);
    closed->contentLayout()->addWidget(scroll);
    closed->contentLayout()->addStretch(1);
    cards->addWidget(closed, 1);
    column->addLayout(cards);
    column->addStretch(1);
}

void PortScanTabView::render(const PortScanTabModel &m)
{
    model_ = m;
    scan_->setVisible(!m.running);
    cancel_->setVisible(m.running);
    progressBlock_->setVisible(m.showsProgress);
    progressBar_->setValue(m.progress);
    progressText_->setText(m.progressText);
    ignoredRow_->setVisible(m.ignoredText.has_value());
    ignoredText_->setText(m.ignoredText.value_or(QString()));
    errorRow_->setVisible(m.errorText.has_value());
    errorText_->setText(m.errorText.value_or(QString()));

    resultsCaption_->setVisible(m.showsResults);
    openCard_->setVisible(m.showsResults);
    closedCard_->setVisible(m.showsResults);
    resultsCaption_->setText(m.resultsCaption);
    openCount_->setText(m.openCount);
    closedCount_->setText(m.closedCount);
    noOpen_->setVisible(m.showsNoOpenPorts);
    renderOpenRows(m.openRows);
    closedGrid_->setPorts(m.closedPorts);
}

void PortScanTabView::renderOpenRows(const std::vector<OpenPortRowModel> &rows)
{
    if (rows == shownOpenRows_)
        return;
    for (QWidget *row : openRowWidgets_)
        delete row;
    openRowWidgets_.clear();
    for (const OpenPortRowModel &model : rows) {
        QWidget *row = openPortRow(model);
        openRows_->addWidget(row);
        openRowWidgets_.push_back(row);
    }
    shownOpenRows_ = rows;
}

} // namespace tesmar
