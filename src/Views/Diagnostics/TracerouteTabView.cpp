#include "Views/Diagnostics/TracerouteTabView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/Divider.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/ElidedText.h"
#include "Views/Diagnostics/DiagnosticsWidgets.h"
#include "Views/Diagnostics/RouteDiagramView.h"
#include "Views/Components/PlainToolTip.h"

namespace tesmar {

namespace {

constexpr int numberColumn = 40;
constexpr int latencyColumn = 80;

// A cell that shares the width left by the fixed columns equally with the other flexible cells.
void makeFlexible(QWidget *cell)
{
    QSizePolicy policy = cell->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    policy.setHorizontalStretch(1);
    cell->setSizePolicy(policy);
}

QHBoxLayout *tableRowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    return layout;
}

QWidget *headerRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("hopTableHeader"));
    auto *layout = tableRowLayout(row);
    const auto caption = [](const QString &text) {
        return new ThemedLabel(text, Theme::fontCaption(), ThemeColors::textSecondary());
    };
    auto *hop = caption(QStringLiteral("Hop"));
    hop->setFixedWidth(numberColumn);
    auto *address = caption(QStringLiteral("IP Address"));
    makeFlexible(address);
    auto *hostname = caption(QStringLiteral("Hostname"));
    makeFlexible(hostname);
    auto *latency = caption(QStringLiteral("Latency"));
    latency->setFixedWidth(latencyColumn);
    latency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(hop);
    layout->addWidget(address);
    layout->addWidget(hostname);
    layout->addWidget(latency);
    return row;
}

QWidget *hopRow(const HopRowModel &model)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("hopRow") + model.number);
    auto *layout = tableRowLayout(row);

    auto *number = new ThemedLabel(model.number, Theme::font(12, QFont::Bold, Theme::Design::monospaced), ThemeColors::primaryPurple());
    number->setObjectName(QStringLiteral("hopNumber"));
    number->setFixedWidth(numberColumn);
    layout->addWidget(number);

    auto *addressCell = new QWidget;
    auto *addressLayout = new QHBoxLayout(addressCell);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->setSpacing(8);
    auto *address = new ThemedLabel(model.address, Theme::font(12, QFont::Normal, Theme::Design::monospaced), model.addressColor);
    address->setObjectName(QStringLiteral("hopAddress"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLayout->addWidget(address);
    if (model.badge) {
        NamedColor tint = model.badgeColor;
        tint.opacity = 0.14;
        auto *badge = new TextChip(*model.badge, Theme::withWeight(Theme::fontCaption(), QFont::DemiBold), model.badgeColor,
            tint, QMargins(8, 2, 8, 2), 10);
        badge->setObjectName(QStringLiteral("hopBadge"));
        addressLayout->addWidget(badge, 0, Qt::AlignVCenter);
    }
    addressLayout->addStretch(1);
    makeFlexible(addressCell);
    layout->addWidget(addressCell);

    auto *hostname = new ElidedText(model.hostname, Theme::fontBody(), ThemeColors::textSecondary());
    hostname->setObjectName(QStringLiteral("hopHostname"));
    makeFlexible(hostname);
    layout->addWidget(hostname);

    const QFont latencyFont =
        model.latencyMeasured ? Theme::font(12, QFont::Medium, Theme::Design::monospaced) : Theme::fontCaption();
    auto *latency = new ThemedLabel(model.latency, latencyFont, model.latencyColor);
    latency->setObjectName(QStringLiteral("hopLatency"));
    latency->setFixedWidth(latencyColumn);
    latency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(latency);
    return row;
}

} // namespace

TracerouteTabView::TracerouteTabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tracerouteTab"));
    build();
}

void TracerouteTabView::build()
{
    auto *column = new QVBoxLayout(this);
    // Room around the cards for their shadows, which are drawn into this widget.
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Input
    auto *input = new Card(24);
    input->setObjectName(QStringLiteral("tracerouteInputCard"));
    input->contentLayout()->setSpacing(16);
    input->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Target Host"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    auto *controls = new QHBoxLayout;
    controls->setSpacing(16);
    QWidget *field = formField(QStringLiteral("Enter hostname or IP"), host_);
    host_->setObjectName(QStringLiteral("tracerouteHostField"));
    controls->addWidget(field, 1);
    trace_ = new PrimaryButton(QStringLiteral("Trace"));
    trace_->setObjectName(QStringLiteral("traceButton"));
    trace_->setSymbol(QStringLiteral("play.fill"));
    connect(trace_, &QAbstractButton::clicked, this, &TracerouteTabView::traceRequested);
    // Return in the field traces as the button does, when the button is there to press (not while
    // a trace runs).
    connect(host_, &QLineEdit::returnPressed, this, [this] {
        if (!trace_->isHidden() && trace_->isEnabled())
            trace_->click();
    });
    controls->addWidget(trace_);
    cancel_ = new SecondaryButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("traceCancelButton"));
    connect(cancel_, &QAbstractButton::clicked, this, &TracerouteTabView::cancelRequested);
    controls->addWidget(cancel_);
    // Both buttons keep one width, so the field does not jump when they swap.
    const int buttonWidth = std::max(trace_->sizeHint().width(), cancel_->sizeHint().width());
    trace_->setMinimumWidth(buttonWidth);
    cancel_->setMinimumWidth(buttonWidth);
    input->contentLayout()->addLayout(controls);

    progressRow_ = new QWidget;
    progressRow_->setObjectName(QStringLiteral("tracerouteProgress"));
    auto *progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    spinner_ = new LoadingIndicator(16, 2);
    progress->addWidget(spinner_, 0, Qt::AlignVCenter);
    progressText_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    progressText_->setObjectName(QStringLiteral("tracerouteProgressText"));
    progress->addWidget(progressText_, 1);
    input->contentLayout()->addWidget(progressRow_);

    errorRow_ = new MessageRow(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::statusBad(), errorText_);
    errorRow_->setObjectName(QStringLiteral("tracerouteError"));
    input->contentLayout()->addWidget(errorRow_);
    column->addWidget(input);

    // Results
    results_ = new Card(24);
    results_->setObjectName(QStringLiteral("tracerouteResultsCard"));
    results_->contentLayout()->setSpacing(16);
    auto *heading = new QHBoxLayout;
    routeTitle_ = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary());
    routeTitle_->setObjectName(QStringLiteral("routeTitle"));
    routeTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading->addWidget(routeTitle_, 1);
    hopCount_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    hopCount_->setObjectName(QStringLiteral("hopCount"));
    heading->addWidget(hopCount_, 0, Qt::AlignVCenter);
    results_->contentLayout()->addLayout(heading);

    outcomeRow_ = new QWidget;
    outcomeRow_->setObjectName(QStringLiteral("routeOutcome"));
    auto *outcome = new QHBoxLayout(outcomeRow_);
    outcome->setContentsMargins(0, 0, 0, 0);
    outcome->setSpacing(8);
    outcomeIcon_ = new SymbolView(QString(), 13, ThemeColors::textSecondary());
    outcome->addWidget(outcomeIcon_, 0, Qt::AlignVCenter);
    outcomeText_ = new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::Medium), ThemeColors::textSecondary());
    outcomeText_->setObjectName(QStringLiteral("routeOutcomeText"));
    outcomeText_->setWordWrap(true);
    outcome->addWidget(outcomeText_, 1);
    results_->contentLayout()->addWidget(outcomeRow_);

    auto *table = new QVBoxLayout;
    table->setSpacing(0);
    table->addWidget(headerRow());
    table->addWidget(new Divider);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    table->addLayout(rows_);
    results_->contentLayout()->addLayout(table);
    column->addWidget(results_);

    // Route diagram
    diagramCard_ = new Card(24);
    diagramCard_->setObjectName(QStringLiteral("routeDiagramCard"));
    diagramCard_->contentLayout()->setSpacing(16);
    diagramCard_->contentLayout()->addWidget(
        new ThemedLabel(QStringLiteral("Route Visualization"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    diagram_ = new RouteDiagramView;
    diagramScroll_ = new SideScrollArea(diagram_);
    diagramCard_->contentLayout()->addWidget(diagramScroll_);
    column->addWidget(diagramCard_);
}

void TracerouteTabView::render(const TracerouteTabModel &m)
{
    model_ = m;
    trace_->setVisible(!m.running);
    cancel_->setVisible(m.running);
    progressRow_->setVisible(m.showsProgress);
    progressText_->setText(m.progressText);
    errorRow_->setVisible(m.errorText.has_value());
    errorText_->setText(m.errorText.value_or(QString()));

    results_->setVisible(m.showsResults);
    routeTitle_->setText(m.routeTitle);
    // A long host is cut at the card's edge; the whole title is its tool tip (as an escaped
    // paragraph, so a typed host is never read as markup).
    const bool cut = routeTitle_->fontMetrics().horizontalAdvance(m.routeTitle) > routeTitle_->width();
    routeTitle_->setToolTip(cut ? plainToolTip(m.routeTitle) : QString());
    hopCount_->setText(m.hopCountText);
    outcomeRow_->setVisible(m.outcome.has_value());
    if (m.outcome) {
        outcomeIcon_->setSymbol(m.outcome->icon);
        outcomeIcon_->setColor(m.outcome->color);
        outcomeText_->setText(m.outcome->text);
        outcomeText_->setColor(m.outcome->color);
    }
    renderRows(m.rows);

    diagramCard_->setVisible(m.showsDiagram);
    diagram_->render(m.nodes);
}

void TracerouteTabView::renderRows(const std::vector<HopRowModel> &rows)
{
    if (rows == shownRows_)
        return;
    // Hops only ever come at the end of the list while a trace runs: keep the rows that did not
    // change and rebuild from the first that did.
    size_t keep = 0;
    while (keep < rows.size() && keep < shownRows_.size() && rows[keep] == shownRows_[keep])
        ++keep;
    while (rowWidgets_.size() > keep) {
        // Each row is followed by its divider, when it has one.
        QWidget *row = rowWidgets_.back();
        rowWidgets_.pop_back();
        const int index = rows_->indexOf(row);
        while (rows_->count() > index) {
            QLayoutItem *item = rows_->takeAt(index);
            delete item->widget();
            delete item;
        }
    }
    for (size_t i = keep; i < rows.size(); ++i) {
        QWidget *row = hopRow(rows[i]);
        rows_->addWidget(row);
        rowWidgets_.push_back(row);
        if (rows[i].dividerBelow)
            rows_->addWidget(new Divider);
    }
    shownRows_ = rows;
}

} // namespace tesmar
