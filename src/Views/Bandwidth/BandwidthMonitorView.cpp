#include "Views/Bandwidth/BandwidthMonitorView.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Views/Bandwidth/HourlyUsageChartView.h"
#include "Views/Components/Card.h"
#include "Views/Components/DividedList.h"
#include "Views/Components/Divider.h"
#include "Views/Components/NoticeCard.h"
#include "Views/Components/ScrollingColumn.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ToolScreenHeader.h"
#include "Views/Dashboard/ElidedText.h"
#include "Views/Dashboard/SegmentedPicker.h"
#include "Views/Dashboard/TintedPanel.h"

namespace tesmar {

// A 6 px track in the direction's colour at 20 % with a fill over the rate's share of 10 MB/s,
// eased over 0.3 s when the rate changes.
class BandwidthMonitorView::RateBar : public QWidget {
public:
    explicit RateBar(NamedColor color) : color_(std::move(color)), animation_(new QVariantAnimation(this))
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        animation_->setDuration(300);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            shown_ = v.toDouble();
            update();
        });
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

    void setFraction(double fraction)
    {
        if (fraction == target_)
            return;
        target_ = fraction;
        if (!isVisible()) {
            animation_->stop();
            shown_ = fraction;
            update();
            return;
        }
        // A change the bar cannot show (under half a pixel of its width: a rate that moved by a
        // few bytes a second) leaves it as drawn, without a frame.
        const double pixels = width() * devicePixelRatio();
        if (animation_->state() != QAbstractAnimation::Running
            && std::abs(std::clamp(fraction, 0.0, 1.0) - std::clamp(shown_, 0.0, 1.0)) * pixels < 0.5)
            return;
        animation_->stop();
        animation_->setStartValue(shown_);
        animation_->setEndValue(fraction);
        animation_->start();
    }
    bool isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }
    double fraction() const { return target_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        NamedColor faint = color_;
        faint.opacity *= 0.2;
        painter.setBrush(Theme::color(faint));
        painter.drawRoundedRect(track, 3, 3);
        const double width = track.width() * std::clamp(shown_, 0.0, 1.0);
        if (width <= 0)
            return;
        painter.setBrush(Theme::color(color_));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), 3, 3);
    }

private:
    NamedColor color_;
    QVariantAnimation *animation_;
    double target_ = 0;
    double shown_ = 0;
};

namespace {

ThemedLabel *headline(const QString &text)
{
    return new ThemedLabel(text, Theme::fontHeadline(), ThemeColors::textPrimary());
}

ThemedLabel *wrappedCaption(const QString &objectName)
{
    auto *label = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

ThemedLabel *emptyText(const QString &objectName)
{
    auto *label = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setContentsMargins(0, 32, 0, 32);
    return label;
}

QWidget *appRow(const AppRowModel &model)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("appRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    auto *tile = new TintedPanel(ThemeColors::primaryPurple(0.1), 8);
    tile->setFixedSize(36, 36);
    tile->contentLayout()->addWidget(new SymbolView(QStringLiteral("app.fill"), 18, ThemeColors::primaryPurple()), 0,
        Qt::AlignCenter);
    layout->addWidget(tile);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new ElidedText(model.name, Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
    name->setObjectName(QStringLiteral("appName"));
    names->addWidget(name);
    auto *directions = new QHBoxLayout;
    directions->setSpacing(16);
    const auto direction = [&](const QString &symbol, const QString &text, const NamedColor &color) {
        auto *group = new QHBoxLayout;
        group->setSpacing(4);
        group->addWidget(new SymbolView(symbol, 8, color));
        group->addWidget(new ThemedLabel(text, Theme::fontCaption(), color));
        directions->addLayout(group);
    };
    direction(QStringLiteral("arrow.down"), model.downloadText, ThemeColors::statusGood());
    direction(QStringLiteral("arrow.up"), model.uploadText, ThemeColors::accentCoral());
    directions->addStretch(1);
    names->addLayout(directions);
    layout->addLayout(names, 1);

    auto *total = new QVBoxLayout;
    total->setSpacing(2);
    auto *value = new ThemedLabel(model.totalText, Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary());
    value->setAlignment(Qt::AlignRight);
    total->addWidget(value);
    auto *caption = new ThemedLabel(QStringLiteral("Total"), Theme::fontCaption(), ThemeColors::textSecondary());
    caption->setAlignment(Qt::AlignRight);
    total->addWidget(caption);
    layout->addLayout(total);
    return row;
}

} // namespace

BandwidthMonitorView::BandwidthMonitorView(QWidget *parent)
    : BandwidthMonitorView(std::make_unique<BandwidthMonitorService>(), SystemTimeProvider::shared(), parent)
{
}

BandwidthMonitorView::BandwidthMonitorView(
    std::unique_ptr<BandwidthMonitorService> service, TimeProviding &clock, QWidget *parent)
    : ToolScreen(parent), service_(std::move(service)), clock_(clock), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("bandwidthMonitorView"));
    build();
    for (auto signal : {&BandwidthMonitorService::currentDownloadRateChanged,
             &BandwidthMonitorService::currentUploadRateChanged, &BandwidthMonitorService::totalDownloadChanged,
             &BandwidthMonitorService::totalUploadChanged, &BandwidthMonitorService::hourlyUsageChanged,
             &BandwidthMonitorService::appUsageChanged, &BandwidthMonitorService::dailyUsageChanged,
             &BandwidthMonitorService::countersAvailableChanged,
             &BandwidthMonitorService::processTrafficAvailableChanged})
        connect(service_.get(), signal, this, [this] { refresh_.schedule(); });
    refresh();
}

BandwidthMonitorView::~BandwidthMonitorView()
{
    // Stopping also saves the day's usage.
    service_->stop();
}

void BandwidthMonitorView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new ToolScreenHeader(QStringLiteral("Bandwidth Monitor"), QStringLiteral("Real-time network usage"));
    header_->trailingLayout()->setSpacing(24);
    for (int i = 0; i < 2; ++i) {
        const bool download = i == 0;
        auto *readout = new QVBoxLayout;
        readout->setSpacing(2);
        auto *top = new QHBoxLayout;
        top->setSpacing(4);
        auto *arrow = new SymbolView(download ? QStringLiteral("arrow.down") : QStringLiteral("arrow.up"), 10, ThemeColors::white());
        arrow->setWeight(0.04);
        top->addStretch(1);
        top->addWidget(arrow);
        auto *rate = new ThemedLabel(QString(), Theme::font(14, QFont::Bold, Theme::Design::monospaced), ThemeColors::white());
        rate->setObjectName(download ? QStringLiteral("headerDownloadRate") : QStringLiteral("headerUploadRate"));
        top->addWidget(rate);
        readout->addLayout(top);
        auto *label = new ThemedLabel(download ? QStringLiteral("Download") : QStringLiteral("Upload"), Theme::font(9),
            ThemeColors::white(0.7));
        label->setAlignment(Qt::AlignRight);
        readout->addWidget(label);
        header_->trailingLayout()->addLayout(readout);
        cards_[static_cast<std::size_t>(i)].headerRate = rate;
    }
    column->addWidget(header_);

    auto *body = new ScrollingColumn;
    body->setObjectName(QStringLiteral("bandwidthContent"));
    notice_ = new NoticeCard;
    notice_->hide();
    body->column()->addWidget(notice_);
    auto *live = new QHBoxLayout;
    live->setSpacing(24);
    live->addWidget(buildRateCard(true), 1);
    live->addWidget(buildRateCard(false), 1);
    body->column()->addLayout(live);
    body->column()->addWidget(buildUsageCard());
    body->column()->addWidget(buildHourlyCard());
    body->column()->addWidget(buildAppsCard());
    column->addWidget(body, 1);
}

QWidget *BandwidthMonitorView::buildRateCard(bool download)
{
    RateCard &parts = cards_[download ? 0 : 1];
    auto *card = new Card(24);
    card->setObjectName(download ? QStringLiteral("downloadCard") : QStringLiteral("uploadCard"));
    QVBoxLayout *c = card->contentLayout();
    c->setSpacing(16);
    const NamedColor color = download ? ThemeColors::statusGood() : ThemeColors::accentCoral();
    auto *top = new QHBoxLayout;
    top->addWidget(new SymbolView(
        download ? QStringLiteral("arrow.down.circle.fill") : QStringLiteral("arrow.up.circle.fill"), 24, color));
    top->addStretch(1);
    parts.rate = new ThemedLabel(QString(), Theme::font(24, QFont::Bold, Theme::Design::monospaced), ThemeColors::textPrimary());
    top->addWidget(parts.rate);
    c->addLayout(top);
    parts.bar = new RateBar(color);
    c->addWidget(parts.bar);
    parts.total = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    parts.total->setAlignment(Qt::AlignHCenter);
    c->addWidget(parts.total);
    return card;
}

QWidget *BandwidthMonitorView::buildUsageCard()
{
    auto *card = new Card(24);
    card->setObjectName(QStringLiteral("dataUsageCard"));
    QVBoxLayout *c = card->contentLayout();
    c->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->addWidget(headline(QStringLiteral("Data Usage")));
    heading->addStretch(1);
    QStringList ranges;
    for (BandwidthTimeRange r : allCases<BandwidthTimeRange>())
        ranges << text(r);
    picker_ = new SegmentedPicker(ranges);
    picker_->setObjectName(QStringLiteral("usageTimeRange"));
    picker_->setAccessibleName(QStringLiteral("Time Range"));
    picker_->setFixedWidth(240);
    connect(picker_, &SegmentedPicker::selectedIndexChanged, this,
        [this](int index) { setTimeRange(allCases<BandwidthTimeRange>()[static_cast<std::size_t>(index)]); });
    heading->addWidget(picker_);
    c->addLayout(heading);
    usageNote_ = wrappedCaption(QStringLiteral("usageNote"));
    c->addWidget(usageNote_);

    auto *totals = new QHBoxLayout;
    totals->setSpacing(32);
    const std::array<std::pair<QString, NamedColor>, 3> stats{{
        {QStringLiteral("arrow.down.doc.fill"), ThemeColors::statusGood()},
        {QStringLiteral("arrow.up.doc.fill"), ThemeColors::accentCoral()},
        {QStringLiteral("chart.bar.doc.horizontal.fill"), ThemeColors::primaryPurple()},
    }};
    const std::array<QString, 3> titles{
        QStringLiteral("Total Downloaded"), QStringLiteral("Total Uploaded"), QStringLiteral("Total Data")};
    for (std::size_t i = 0; i < stats.size(); ++i) {
        if (i > 0) {
            auto *divider = new Divider(Qt::Vertical);
            divider->setFixedHeight(60);
            totals->addWidget(divider);
        }
        auto *stat = new QHBoxLayout;
        stat->setSpacing(16);
        stat->addWidget(new SymbolView(stats[i].first, 28, stats[i].second));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        statValues_[i] = new ThemedLabel(QString(), Theme::font(20, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary());
        statValues_[i]->setObjectName(QStringLiteral("usageStat%1").arg(i));
        texts->addWidget(statValues_[i]);
        texts->addWidget(new ThemedLabel(titles[i], Theme::fontCaption(), ThemeColors::textSecondary()));
        stat->addLayout(texts);
        stat->addStretch(1);
        totals->addLayout(stat, 1);
    }
    c->addLayout(totals);
    return card;
}

QWidget *BandwidthMonitorView::buildHourlyCard()
{
    auto *card = new Card(24);
    card->setObjectName(QStringLiteral("hourlyUsageCard"));
    QVBoxLayout *c = card->contentLayout();
    c->setSpacing(16);
    c->addWidget(headline(QStringLiteral("Hourly Usage")));
    hourlyEmpty_ = emptyText(QStringLiteral("hourlyEmpty"));
    c->addWidget(hourlyEmpty_);
    chart_ = new HourlyUsageChartView;
    c->addWidget(chart_);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(24);
    for (const auto &[name, color] : {std::pair{QStringLiteral("Download"), ThemeColors::statusGood()},
             std::pair{QStringLiteral("Upload"), ThemeColors::accentCoral()}}) {
        auto *entry = new QHBoxLayout;
        entry->setSpacing(6);
        auto *dot = new TintedPanel(color, 4);
        dot->setFixedSize(8, 8);
        entry->addWidget(dot, 0, Qt::AlignVCenter);
        entry->addWidget(new ThemedLabel(name, Theme::fontCaption(), ThemeColors::textSecondary()));
        legend->addLayout(entry);
    }
    legend->addStretch(1);
    c->addLayout(legend);
    return card;
}

QWidget *BandwidthMonitorView::buildAppsCard()
{
    auto *card = new Card(24);
    card->setObjectName(QStringLiteral("appActivityCard"));
    QVBoxLayout *c = card->contentLayout();
    c->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->addWidget(headline(QStringLiteral("App Network Activity")));
    heading->addStretch(1);
    appCount_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    appCount_->setObjectName(QStringLiteral("appCount"));
    heading->addWidget(appCount_);
    c->addLayout(heading);
    appNote_ = wrappedCaption(QStringLiteral("appNote"));
    c->addWidget(appNote_);
    appEmpty_ = emptyText(QStringLiteral("appEmpty"));
    c->addWidget(appEmpty_);
    appList_ = new DividedList;
    c->addWidget(appList_);
    return card;
}

void BandwidthMonitorView::setTimeRange(BandwidthTimeRange range)
{
    range_ = range;
    refresh();
}

void BandwidthMonitorView::refresh()
{
    refresh_.markCurrent();
    model_ = BandwidthMonitorPresenter::present(*service_, range_, clock_.now());

    if (model_.notice)
        notice_->setNotice(model_.notice->icon, model_.notice->iconColor, model_.notice->title, model_.notice->detail);
    notice_->setVisible(model_.notice.has_value());

    const RateCardModel *rates[] = {&model_.download, &model_.upload};
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const RateCardModel &m = *rates[i];
        cards_[i].headerRate->setText(m.rateText);
        cards_[i].rate->setText(m.rateText);
        cards_[i].bar->setFraction(m.barFraction);
        cards_[i].total->setText(m.totalText);
        cards_[i].total->setToolTip(m.totalToolTip);
    }

    picker_->setSelectedIndex(model_.usage.selectedRange);
    usageNote_->setText(model_.usage.note);
    for (std::size_t i = 0; i < statValues_.size(); ++i)
        statValues_[i]->setText(model_.usage.stats[i].value);

    const bool hasHours = !model_.hourly.bars.empty();
    hourlyEmpty_->setText(model_.hourly.emptyText);
    hourlyEmpty_->setVisible(!hasHours);
    chart_->setVisible(hasHours);
    chart_->render(model_.hourly);

    appCount_->setText(model_.apps.countText);
    appNote_->setText(model_.apps.note);
    appEmpty_->setText(model_.apps.emptyText);
    appEmpty_->setVisible(model_.apps.rows.empty());
    appList_->setVisible(!model_.apps.rows.empty());
    if (model_.apps.rows != shownApps_) {
        std::vector<QWidget *> rows;
        for (const AppRowModel &row : model_.apps.rows)
            rows.push_back(appRow(row));
        appList_->setRows(rows);
        shownApps_ = model_.apps.rows;
    }
}

int BandwidthMonitorView::shownAppRows() const { return appList_->rowCount(); }

int BandwidthMonitorView::shownAppDividers() const { return appList_->dividerCount(); }

QString BandwidthMonitorView::headerRate(bool download) const { return cards_[download ? 0 : 1].headerRate->text(); }

QString BandwidthMonitorView::cardRate(bool download) const { return cards_[download ? 0 : 1].rate->text(); }

QString BandwidthMonitorView::cardTotal(bool download) const { return cards_[download ? 0 : 1].total->text(); }

double BandwidthMonitorView::barFraction(bool download) const { return cards_[download ? 0 : 1].bar->fraction(); }

bool BandwidthMonitorView::barAnimating(bool download) const { return cards_[download ? 0 : 1].bar->isAnimating(); }

QString BandwidthMonitorView::statValue(int index) const
{
    return index >= 0 && index < 3 ? statValues_[static_cast<std::size_t>(index)]->text() : QString();
}

bool BandwidthMonitorView::showsHourlyChart() const { return !chart_->isHidden(); }

QString BandwidthMonitorView::appCountText() const { return appCount_->text(); }

QString BandwidthMonitorView::appEmptyText() const { return appEmpty_->isHidden() ? QString() : appEmpty_->text(); }

void BandwidthMonitorView::startService() { service_->start(samplingInterval); }

void BandwidthMonitorView::stopService() { service_->stop(); }

void BandwidthMonitorView::shown() { refresh_.shown(); }

} // namespace tesmar
