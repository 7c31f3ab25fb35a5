#include "Views/Components/UptimeStatsView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Views/Components/Divider.h"
#include "Views/Components/ProgressRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

UptimeStatsView::UptimeStatsView(DatabaseService::UptimeStats stats, TimeProviding &clock, QWidget *parent)
    : PlainCard(24, parent), stats_(std::move(stats)), clock_(clock),
      ring_(new ProgressRing(UptimeStatsPresenter::ringDiameter, UptimeStatsPresenter::ringLineWidth,
          ThemeColors::primaryPurple(0.2))),
      divider_(new Divider), footer_(new QWidget),
      since_(new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::Medium), ThemeColors::textPrimary())),
      lastCheck_(new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::Medium), ThemeColors::textPrimary())),
      appear_(new QTimer(this)), sweep_(new QVariantAnimation(this)), ageTimer_(new QTimer(this))
{
    auto tr = [](const char *text) { return QCoreApplication::translate("UptimeStatsView", text); };
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("clock.arrow.circlepath"), 16, ThemeColors::primaryPurple()));
    header->addWidget(new ThemedLabel(tr("Connection Uptime"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    column->addLayout(header);

    auto *ringRow = new QHBoxLayout;
    ringRow->setSpacing(24);
    ringRow->addWidget(ring_);
    auto *rowsColumn = new QVBoxLayout;
    rowsColumn->setSpacing(8);
    for (const auto &row : presenter().rows()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *icon = new SymbolView(row.icon, 12, row.color);
        icon->setFixedWidth(16);
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *label = new ThemedLabel(row.label, Theme::font(10), ThemeColors::textSecondary());
        auto *value = new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::DemiBold), ThemeColors::textPrimary());
        texts->addWidget(label);
        texts->addWidget(value);
        line->addLayout(texts);
        line->addStretch(1);
        rowsColumn->addLayout(line);
        rows_.emplace_back(label, value);
    }
    ringRow->addLayout(rowsColumn, 1);
    column->addLayout(ringRow);

    column->addWidget(divider_);
    auto *footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(0, 0, 0, 0);
    auto *sinceColumn = new QVBoxLayout;
    sinceColumn->setSpacing(2);
    sinceColumn->addWidget(new ThemedLabel(tr("Monitoring Since"), Theme::fontCaption(), ThemeColors::textSecondary()));
    sinceColumn->addWidget(since_);
    auto *lastColumn = new QVBoxLayout;
    lastColumn->setSpacing(2);
    auto *lastTitle = new ThemedLabel(tr("Last Check"), Theme::fontCaption(), ThemeColors::textSecondary());
    lastTitle->setAlignment(Qt::AlignRight);
    lastCheck_->setAlignment(Qt::AlignRight);
    lastColumn->addWidget(lastTitle);
    lastColumn->addWidget(lastCheck_);
    footerRow->addLayout(sinceColumn);
    footerRow->addStretch(1);
    footerRow->addLayout(lastColumn);
    column->addWidget(footer_);

    Theme::apply(*sweep_, Theme::springAnimation());
    connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        animatedUptime_ = value.toDouble();
        ring_->setFraction(UptimeStatsPresenter::ringFraction(animatedUptime_));
    });
    appear_->setSingleShot(true);
    appear_->setInterval(appearDelayMs);
    connect(appear_, &QTimer::timeout, this, [this] {
        sweep_->stop();
        sweep_->setStartValue(animatedUptime_);
        sweep_->setEndValue(ViewNumbers::finiteOr(stats_.uptimePercentage, 0.0));
        sweep_->start();
    });
    ageTimer_->setInterval(ageRefreshMs);
    connect(ageTimer_, &QTimer::timeout, this, [this] {
        if (const auto footer = presenter().footer(clock_.now()))
            lastCheck_->setText(footer->lastCheck);
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    apply();
}

void UptimeStatsView::setStats(DatabaseService::UptimeStats stats)
{
    stats_ = std::move(stats);
    apply();
}

void UptimeStatsView::apply()
{
    const UptimeStatsPresenter p = presenter();
    ring_->setGradient(p.gradient());
    ring_->setFraction(UptimeStatsPresenter::ringFraction(animatedUptime_));
    ring_->setCentreLines({{p.centreText(), Theme::font(18, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary()}});
    const auto rows = p.rows();
    for (std::size_t i = 0; i < rows.size() && i < rows_.size(); ++i)
        rows_[i].second->setText(rows[i].value);
    const auto footer = p.footer(clock_.now());
    divider_->setVisible(footer.has_value());
    footer_->setVisible(footer.has_value());
    if (footer) {
        since_->setText(footer->monitoringSince);
        lastCheck_->setText(footer->lastCheck);
    }
}

std::vector<std::pair<QString, QString>> UptimeStatsView::rowTexts() const
{
    std::vector<std::pair<QString, QString>> texts;
    for (const auto &[label, value] : rows_)
        texts.emplace_back(label->text(), value->text());
    return texts;
}

bool UptimeStatsView::isSweeping() const
{
    return appear_->isActive() || sweep_->state() == QAbstractAnimation::Running;
}

bool UptimeStatsView::showsFooter() const { return !footer_->isHidden(); }

std::pair<QString, QString> UptimeStatsView::footerTexts() const { return {since_->text(), lastCheck_->text()}; }

void UptimeStatsView::hideEvent(QHideEvent *event)
{
    PlainCard::hideEvent(event);
    ageTimer_->stop();
}

void UptimeStatsView::showEvent(QShowEvent *event)
{
    PlainCard::showEvent(event);
    apply(); // the age may have grown while the card was hidden
    ageTimer_->start();
    appear_->start();
}

} // namespace tesmar
