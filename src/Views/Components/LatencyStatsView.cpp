#include "Views/Components/LatencyStatsView.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/LatencyHistogramView.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

// One stat box: the title over the value in the box colour, on that colour at 10 %, radius 16.
class LatencyStatsView::StatBoxView : public QWidget {
public:
    StatBoxView()
        : title_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary(), this)),
          value_(new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary(), this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        title_->setAlignment(Qt::AlignHCenter);
        value_->setAlignment(Qt::AlignHCenter);
        column->addWidget(title_);
        column->addWidget(value_);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

    void set(const LatencyStatsPresenter::StatBox &box)
    {
        title_->setText(box.title);
        value_->setText(box.value);
        value_->setColor(box.color);
        color_ = box.color;
        update();
    }

    std::pair<QString, QString> texts() const { return {title_->text(), value_->text()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        NamedColor tint = color_;
        tint.opacity *= 0.1;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(tint));
        const double r = std::min(16.0, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    ThemedLabel *title_;
    ThemedLabel *value_;
    NamedColor color_;
};

LatencyStatsView::LatencyStatsView(DatabaseService::LatencyStats stats, std::vector<NetworkMetric> recentMetrics, QWidget *parent)
    : PlainCard(24, parent), presenter_(stats, std::move(recentMetrics)),
      count_(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary())),
      histogramSection_(new QWidget), histogram_(new LatencyHistogramView)
{
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("clock.badge.checkmark"), 16, ThemeColors::primaryPurple()));
    header->addWidget(new ThemedLabel(QCoreApplication::translate("LatencyStatsView", "Latency Statistics"),
        Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    header->addWidget(count_);
    column->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(16);
    for (int i = 0; i < 6; ++i) {
        auto *box = new StatBoxView;
        grid->addWidget(box, i / 3, i % 3);
        boxes_.push_back(box);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    auto *section = new QVBoxLayout(histogramSection_);
    section->setContentsMargins(0, 8, 0, 0);
    section->setSpacing(8);
    section->addWidget(new ThemedLabel(QCoreApplication::translate("LatencyStatsView", "Latency Distribution"),
        Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary()));
    section->addWidget(histogram_);
    column->addWidget(histogramSection_);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    apply();
}

void LatencyStatsView::setData(DatabaseService::LatencyStats stats, std::vector<NetworkMetric> recentMetrics)
{
    presenter_ = LatencyStatsPresenter(stats, std::move(recentMetrics));
    apply();
}

void LatencyStatsView::apply()
{
    count_->setText(presenter_.sampleCountText());
    const auto boxes = presenter_.statBoxes();
    for (std::size_t i = 0; i < boxes.size() && i < boxes_.size(); ++i)
        boxes_[i]->set(boxes[i]);
    histogramSection_->setVisible(presenter_.showsHistogram());
    histogram_->setBuckets(presenter_.showsHistogram() ? presenter_.buckets()
                                                       : std::vector<LatencyStatsPresenter::LatencyBucket>{});
}

QString LatencyStatsView::sampleCountText() const { return count_->text(); }

std::vector<std::pair<QString, QString>> LatencyStatsView::statBoxTexts() const
{
    std::vector<std::pair<QString, QString>> texts;
    for (const StatBoxView *box : boxes_)
        texts.push_back(box->texts());
    return texts;
}

bool LatencyStatsView::showsHistogram() const { return !histogramSection_->isHidden(); }

} // namespace tesmar
