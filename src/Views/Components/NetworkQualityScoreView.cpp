#include "Views/Components/NetworkQualityScoreView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Views/Components/ProgressRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

// A 60 × 6 bar: the purple track and a fill in the band colour.
class NetworkQualityScoreView::Bar : public QWidget {
public:
    explicit Bar(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(static_cast<int>(NetworkQualityScorePresenter::barWidth),
            static_cast<int>(NetworkQualityScorePresenter::barHeight));
    }

    void set(double fill, NamedColor color)
    {
        fill_ = ViewNumbers::fraction(fill);
        color_ = std::move(color);
        update();
    }

    double fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        const QRectF track = QRectF(rect());
        painter.setBrush(Theme::color(ThemeColors::primaryPurple(0.2)));
        painter.drawRoundedRect(track, 3, 3);
        if (fill_ > 0) {
            painter.setBrush(Theme::color(color_));
            painter.drawRoundedRect(QRectF(0, 0, track.width() * fill_, track.height()), 3, 3);
        }
    }

private:
    double fill_ = 0;
    NamedColor color_;
};

NetworkQualityScoreView::NetworkQualityScoreView(DatabaseService::NetworkQualityScore score, QWidget *parent)
    : PlainCard(24, parent), score_(score),
      ring_(new ProgressRing(static_cast<int>(NetworkQualityScorePresenter::ringDiameter),
          NetworkQualityScorePresenter::ringLineWidth, ThemeColors::primaryPurple(0.2))),
      description_(new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary())),
      appear_(new QTimer(this)), sweep_(new QVariantAnimation(this))
{
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);
    column->addWidget(ring_, 0, Qt::AlignHCenter);
    description_->setAlignment(Qt::AlignCenter);
    column->addWidget(description_);

    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const auto &component : presenter().components()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new SymbolView(component.icon, 12, ThemeColors::primaryPurple());
        icon->setFixedWidth(20);
        row->addWidget(icon);
        row->addWidget(new ThemedLabel(component.title, Theme::fontCaption(), ThemeColors::textSecondary()));
        row->addStretch(1);
        auto *bar = new Bar;
        row->addWidget(bar);
        auto *value = new ThemedLabel(QString(), Theme::fontMono(), ThemeColors::textPrimary());
        value->setFixedWidth(30);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        rows->addLayout(row);
        bars_.push_back(bar);
        values_.push_back(value);
    }
    column->addLayout(rows);

    Theme::apply(*sweep_, Theme::springAnimation());
    connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        animatedScore_ = value.toDouble();
        applyRing();
    });
    appear_->setSingleShot(true);
    appear_->setInterval(appearDelayMs);
    connect(appear_, &QTimer::timeout, this, [this] {
        appeared_ = true;
        sweepTo(score_.overallScore);
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    apply();
}

void NetworkQualityScoreView::setScore(DatabaseService::NetworkQualityScore score)
{
    if (score == score_)
        return;
    const bool overallChanged = score.overallScore != score_.overallScore;
    score_ = score;
    apply();
    // Once on screen, the ring and its number follow the score whose grade they stand beside.
    if (overallChanged && appeared_)
        sweepTo(score_.overallScore);
}

bool NetworkQualityScoreView::isSweeping() const
{
    return appear_->isActive() || sweep_->state() == QAbstractAnimation::Running;
}

void NetworkQualityScoreView::sweepTo(int score)
{
    sweep_->stop();
    sweepStart_ = animatedScore_;
    sweep_->setStartValue(animatedScore_);
    sweep_->setEndValue(static_cast<double>(score));
    sweep_->start();
}

void NetworkQualityScoreView::apply()
{
    const NetworkQualityScorePresenter p = presenter();
    description_->setText(p.gradeDescription());
    const auto components = p.components();
    for (std::size_t i = 0; i < components.size() && i < bars_.size(); ++i) {
        bars_[i]->set(components[i].fill, components[i].color);
        values_[i]->setText(components[i].valueText);
    }
    applyRing();
}

void NetworkQualityScoreView::applyRing()
{
    const NetworkQualityScorePresenter p = presenter();
    ring_->setGradient(p.scoreGradient());
    ring_->setFraction(NetworkQualityScorePresenter::ringFraction(animatedScore_));
    ring_->setCentreLines({
        {centreText(), Theme::font(36, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary()},
        {p.grade(), Theme::fontHeadline(), p.scoreColor()},
    });
}

QString NetworkQualityScoreView::centreText() const
{
    // Before the first sweep the number shows 0, as the ring does.
    if (!sweep_->endValue().isValid())
        return NetworkQualityScorePresenter::centreText(animatedScore_, 0);
    return NetworkQualityScorePresenter::centreText(animatedScore_,
        ViewNumbers::roundedInt(sweepStart_, -1000000, 1000000),
        ViewNumbers::roundedInt(sweep_->endValue().toDouble(), -1000000, 1000000));
}

QString NetworkQualityScoreView::gradeDescriptionText() const
{
    return description_->text();
}

std::vector<std::pair<QString, double>> NetworkQualityScoreView::componentReadings() const
{
    std::vector<std::pair<QString, double>> readings;
    for (std::size_t i = 0; i < bars_.size(); ++i)
        readings.emplace_back(values_[i]->text(), bars_[i]->fill());
    return readings;
}

void NetworkQualityScoreView::showEvent(QShowEvent *event)
{
    PlainCard::showEvent(event);
    appear_->start();
}

} // namespace tesmar
