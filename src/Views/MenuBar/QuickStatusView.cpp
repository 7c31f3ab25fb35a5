#include "Views/MenuBar/QuickStatusView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Protocols/TimeProviding.h"
#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/Divider.h"
#include "Views/Components/FilledPanel.h"
#include "Views/Components/HistoryNoticeView.h"
#include "Views/Components/IconTile.h"
#include "Views/Components/InlineMetricView.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/RowButton.h"

namespace tesmar {

namespace {

constexpr int padding = 16;

// The header band in the hero gradient.
class HeroHeader : public QWidget {
public:
    explicit HeroHeader(QWidget *parent = nullptr) : QWidget(parent)
    {
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::heroGradient(QRectF(rect())));
    }
};

// A row button with the popover's tighter corners and stronger hover and press tint.
RowButton *rowButton(QMargins margins = QMargins(8, 6, 8, 6))
{
    auto *button = new RowButton(margins, 8);
    button->setTintOpacities(0.08, 0.16);
    return button;
}

QVBoxLayout *column(QWidget *parent, int spacing, QMargins margins = {})
{
    auto *layout = new QVBoxLayout(parent);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

} // namespace

QuickStatusView::QuickStatusView(AppState &state, TimeProviding &clock, QWidget *parent)
    : QWidget(parent), state_(state), clock_(clock)
{
    setObjectName(QStringLiteral("quickStatusView"));
    setFixedWidth(preferredWidth);
    setMinimumHeight(preferredHeight);
    build();
    for (auto signal : {&AppState::currentStatusChanged, &AppState::latestMetricChanged, &AppState::recentEventsChanged,
             &AppState::isSpeedTestRunningChanged, &AppState::storeStatusChanged, &AppState::isMonitoringChanged,
             &AppState::linkTypeChanged})
        connect(&state_, signal, this, &QuickStatusView::scheduleRefresh);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

QuickStatusView::~QuickStatusView() = default;

void QuickStatusView::build()
{
    auto *root = column(this, 0);

    // Header
    auto *header = new HeroHeader;
    header->setObjectName(QStringLiteral("header"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(padding, padding, padding, padding);
    headerRow->setSpacing(8);
    headerRow->addWidget(new SymbolView(QStringLiteral("chart.line.uptrend.xyaxis"), 16, ThemeColors::white()));
    headerRow->addWidget(new ThemedLabel(QStringLiteral("Tesmar"), Theme::fontHeadline(), ThemeColors::white()));
    auto *beta = new TextChip(QStringLiteral("Beta"), Theme::font(8, QFont::Bold), ThemeColors::white(0.9),
        ThemeColors::white(0.25), QMargins(5, 2, 5, 2), 3);
    beta->setObjectName(QStringLiteral("betaChip"));
    headerRow->addWidget(beta);
    headerRow->addStretch(1);
    timeLabel_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::white(0.7));
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    headerRow->addWidget(timeLabel_);
    root->addWidget(header);

    auto *content = new QWidget;
    auto *body = column(content, padding, QMargins(padding, padding, padding, padding));
    root->addWidget(content, 1);

    // Status card
    auto *statusCard = new FilledPanel(ThemeColors::backgroundCard(), 16);
    statusCard->setObjectName(QStringLiteral("statusCard"));
    auto *statusRow = new QHBoxLayout(statusCard);
    statusIcon_ = new AnimatedStatusIcon(state_.currentStatus(), 56, /*showPulse=*/false);
    statusIcon_->setObjectName(QStringLiteral("statusIcon"));
    const int overhang = statusIcon_->overhang();
    statusRow->setContentsMargins(std::max(0, padding - overhang), std::max(0, padding - overhang), padding,
        std::max(0, padding - overhang));
    statusRow->setSpacing(std::max(0, padding - overhang));
    statusRow->addWidget(statusIcon_);
    auto *statusTexts = new QVBoxLayout;
    statusTexts->setSpacing(4);
    statusTexts->addStretch(1);
    statusLabel_ = new ThemedLabel(QString(), Theme::fontTitle(), ThemeColors::textPrimary());
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusTexts->addWidget(statusLabel_);
    subtitleLabel_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    subtitleLabel_->setObjectName(QStringLiteral("statusSubtitle"));
    statusTexts->addWidget(subtitleLabel_);
    statusTexts->addStretch(1);
    statusRow->addLayout(statusTexts);
    statusRow->addStretch(1);
    body->addWidget(statusCard);

    historyNotice_ = new HistoryNoticeView;
    body->addWidget(historyNotice_);

    // Metrics
    auto *metrics = new QWidget;
    auto *metricsColumn = column(metrics, 8);
    checkingRow_ = new QWidget;
    checkingRow_->setObjectName(QStringLiteral("checkingRow"));
    auto *checking = new QHBoxLayout(checkingRow_);
    checking->setContentsMargins(padding, padding, padding, padding);
    checking->setSpacing(10);
    checking->addWidget(new LoadingIndicator(24, 2));
    checking->addWidget(new ThemedLabel(QStringLiteral("Checking network..."), Theme::fontBody(), ThemeColors::textSecondary()));
    checking->addStretch(1);
    metricsColumn->addWidget(checkingRow_);

    tileCard_ = new FilledPanel(ThemeColors::backgroundCard(), 16);
    tileCard_->setObjectName(QStringLiteral("tileCard"));
    auto *tiles = new QHBoxLayout(tileCard_);
    tiles->setContentsMargins(padding, padding - 2, padding, padding - 2);
    tiles->setSpacing(padding);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto *divider = new Divider(Qt::Vertical);
            divider->setFixedHeight(30);
            tiles->addWidget(divider, 0, Qt::AlignVCenter);
        }
        auto *tile = new QVBoxLayout;
        tile->setSpacing(2);
        auto *value = new ThemedLabel(QString(), Theme::font(16, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary());
        value->setAlignment(Qt::AlignHCenter);
        value->setObjectName(QStringLiteral("tileValue%1").arg(i));
        auto *label = new ThemedLabel(QString(), Theme::font(10, QFont::Medium), ThemeColors::textSecondary());
        label->setAlignment(Qt::AlignHCenter);
        label->setObjectName(QStringLiteral("tileLabel%1").arg(i));
        tile->addWidget(value);
        tile->addWidget(label);
        tiles->addLayout(tile, 1);
        tileValues_.push_back(value);
        tileLabels_.push_back(label);
    }
    metricsColumn->addWidget(tileCard_);

    auto *toggle = rowButton(QMargins(8, 2, 8, 2));
    toggle->setObjectName(QStringLiteral("detailsToggle"));
    toggle->row()->setSpacing(4);
    auto *toggleLabel = toggle->add(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::primaryPurple()));
    toggleLabel->setObjectName(QStringLiteral("detailsToggleLabel"));
    auto *chevron = toggle->add(new SymbolView(QStringLiteral("chevron.down"), 10, ThemeColors::primaryPurple()));
    chevron->setObjectName(QStringLiteral("detailsToggleChevron"));
    connect(toggle, &QAbstractButton::clicked, this, [this] { setDetailsShown(!showDetails_); });
    detailsToggle_ = toggle;
    metricsColumn->addWidget(toggle, 0, Qt::AlignHCenter);

    detailsPanel_ = new FilledPanel(ThemeColors::primaryPurple(0.05), 16);
    detailsPanel_->setObjectName(QStringLiteral("detailsPanel"));
    detailsLayout_ = column(detailsPanel_, 8, QMargins(padding, padding - 4, padding, padding - 4));
    metricsColumn->addWidget(detailsPanel_);
    body->addWidget(metrics);

    // Newest event
    eventCard_ = new FilledPanel(ThemeColors::backgroundCard(), 16);
    eventCard_->setObjectName(QStringLiteral("eventCard"));
    auto *eventRow = new QHBoxLayout(eventCard_);
    eventRow->setContentsMargins(padding - 4, padding - 4, padding, padding - 4);
    eventRow->setSpacing(10);
    eventIcon_ = new IconTile(QString(), ThemeColors::textSecondary());
    eventRow->addWidget(eventIcon_);
    auto *eventTexts = new QVBoxLayout;
    eventTexts->setSpacing(2);
    eventTitle_ = new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::DemiBold), ThemeColors::textPrimary());
    eventTitle_->setObjectName(QStringLiteral("eventTitle"));
    eventTime_ = new ThemedLabel(QString(), Theme::font(10), ThemeColors::textSecondary());
    eventTime_->setObjectName(QStringLiteral("eventTime"));
    eventTexts->addWidget(eventTitle_);
    eventTexts->addWidget(eventTime_);
    eventRow->addLayout(eventTexts);
    eventRow->addStretch(1);
    auto *chip = new TextChip(QStringLiteral("Ongoing"), Theme::font(10, QFont::DemiBold), ThemeColors::textSecondary(),
        ThemeColors::textSecondary(0.12), QMargins(6, 2, 6, 2), 4);
    chip->setObjectName(QStringLiteral("ongoingChip"));
    ongoingChip_ = chip;
    eventRow->addWidget(chip);
    body->addWidget(eventCard_);

    body->addStretch(1);

    // Actions, under a rule that runs to the popover's edges.
    auto *actions = new QWidget;
    auto *actionsColumn = column(actions, 2, QMargins(padding - 8, 8, padding - 8, 10));
    auto *dashboard = rowButton();
    dashboard->setObjectName(QStringLiteral("openDashboardButton"));
    dashboard->add(new SymbolView(QStringLiteral("rectangle.on.rectangle"), 15, ThemeColors::primaryPurple()));
    dashboard->add(new ThemedLabel(QStringLiteral("Open Dashboard"), Theme::fontBody(), ThemeColors::primaryPurple()));
    dashboard->row()->addStretch(1);
    dashboard->add(new SymbolView(QStringLiteral("arrow.up.right"), 10, ThemeColors::primaryPurple()));
    connect(dashboard, &QAbstractButton::clicked, this, &QuickStatusView::openDashboardRequested);
    openDashboardButton_ = dashboard;
    actionsColumn->addWidget(dashboard);

    auto *speed = rowButton();
    speed->setObjectName(QStringLiteral("speedTestButton"));
    speed->add(new SymbolView(QStringLiteral("speedometer"), 15, ThemeColors::primaryPurple()))
        ->setObjectName(QStringLiteral("speedTestIcon"));
    speed->add(new ThemedLabel(QStringLiteral("Run Speed Test"), Theme::fontBody(), ThemeColors::primaryPurple()))
        ->setObjectName(QStringLiteral("speedTestLabel"));
    speed->row()->addStretch(1);
    speed->add(new LoadingIndicator(14, 2))->setObjectName(QStringLiteral("speedTestSpinner"));
    connect(speed, &QAbstractButton::clicked, this, [this] { state_.runSpeedTest(); });
    speedTestButton_ = speed;
    actionsColumn->addWidget(speed);

    actionsColumn->addSpacing(4);
    actionsColumn->addWidget(new Divider(Qt::Horizontal));
    actionsColumn->addSpacing(4);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    auto *gear = rowButton();
    gear->setObjectName(QStringLiteral("settingsButton"));
    gear->setToolTip(QStringLiteral("Settings"));
    gear->setAccessibleName(QStringLiteral("Settings"));
    gear->add(new SymbolView(QStringLiteral("gearshape"), 14, ThemeColors::textSecondary()));
    connect(gear, &QAbstractButton::clicked, this, &QuickStatusView::openSettingsRequested);
    settingsButton_ = gear;
    bottom->addWidget(gear);
    bottom->addStretch(1);
    auto *quit = rowButton();
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->add(new ThemedLabel(QStringLiteral("Quit Tesmar"), Theme::fontCaption(), ThemeColors::textSecondary()));
    connect(quit, &QAbstractButton::clicked, this, &QuickStatusView::quitRequested);
    quitButton_ = quit;
    bottom->addWidget(quit);
    actionsColumn->addLayout(bottom);

    root->addWidget(new Divider(Qt::Horizontal));
    root->addWidget(actions);
    built_ = true;
}

void QuickStatusView::setDetailsShown(bool shown)
{
    if (showDetails_ == shown)
        return;
    showDetails_ = shown;
    refresh();
}

void QuickStatusView::scheduleRefresh()
{
    // Several properties change within one tick: draw once, after the tick.
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

void QuickStatusView::refresh()
{
    render(QuickStatusPresenter::present(QuickStatusPresenter::inputFrom(state_), showDetails_, clock_.now()));
}

void QuickStatusView::render(const QuickStatusModel &model)
{
    const bool detailsChanged = model.details != model_.details || !built_;
    model_ = model;

    timeLabel_->setText(model.timeText);
    if (statusIcon_->status() != model.status)
        statusIcon_->setStatus(model.status);
    statusLabel_->setText(model.statusText);
    subtitleLabel_->setText(model.statusSubtitle.value_or(QString()));
    subtitleLabel_->setVisible(model.statusSubtitle.has_value());
    historyNotice_->render(model.historyNotice);

    checkingRow_->setVisible(model.checking);
    tileCard_->setVisible(!model.checking);
    detailsToggle_->setVisible(!model.checking);
    for (std::size_t i = 0; i < tileValues_.size(); ++i) {
        if (i < model.tiles.size()) {
            tileValues_[i]->setText(model.tiles[i].value);
            tileValues_[i]->setColor(model.tiles[i].color);
            tileLabels_[i]->setText(model.tiles[i].label);
        }
    }
    if (auto *label = detailsToggle_->findChild<ThemedLabel *>(QStringLiteral("detailsToggleLabel")))
        label->setText(model.detailsToggleText);
    if (auto *chevron = detailsToggle_->findChild<SymbolView *>(QStringLiteral("detailsToggleChevron")))
        chevron->setSymbol(model.detailsToggleSymbol);

    if (detailsChanged) {
        while (QLayoutItem *item = detailsLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto &row : model.details) {
            auto *line = new InlineMetricView(row.label, row.value, row.icon);
            line->setObjectName(QStringLiteral("detailRow"));
            detailsLayout_->addWidget(line);
        }
    }
    detailsPanel_->setVisible(!model.details.empty());

    eventCard_->setVisible(model.event.has_value());
    if (model.event) {
        auto *tile = static_cast<IconTile *>(eventIcon_);
        tile->setSymbol(model.event->icon);
        tile->setColor(model.event->color);
        eventTitle_->setText(model.event->title);
        eventTime_->setText(model.event->timeText);
        ongoingChip_->setVisible(model.event->ongoing);
        NamedColor fill = model.event->color;
        fill.opacity = 0.12;
        static_cast<TextChip *>(ongoingChip_)->setColors(model.event->color, fill);
    }

    speedTestButton_->setEnabled(model.speedTestEnabled);
    if (auto *icon = speedTestButton_->findChild<SymbolView *>(QStringLiteral("speedTestIcon")))
        icon->setColor(model.speedTestColor);
    if (auto *label = speedTestButton_->findChild<ThemedLabel *>(QStringLiteral("speedTestLabel")))
        label->setColor(model.speedTestColor);
    if (auto *spinner = speedTestButton_->findChild<QWidget *>(QStringLiteral("speedTestSpinner")))
        spinner->setVisible(model.speedTestSpinner);
}

void QuickStatusView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

void QuickStatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh(); // the clock in the header and the event's age are read when the popover opens
}

} // namespace tesmar
