#include "Views/Dashboard/DashboardTitleBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/StatusBadge.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/SymbolButton.h"
#include "Views/Dashboard/TintedPanel.h"

namespace tesmar {

DashboardTitleBar::DashboardTitleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardTitleBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ThemedLabel(QString(), Theme::fontTitle(), ThemeColors::white());
    title_->setObjectName(QStringLiteral("dashboardTitle"));
    lastUpdated_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::white(0.7));
    lastUpdated_->setObjectName(QStringLiteral("dashboardLastUpdated"));
    texts->addWidget(title_);
    texts->addWidget(lastUpdated_);
    row->addLayout(texts);
    row->addStretch(1);

    badge_ = new StatusBadge(AppState::NetworkStatus::unknown, true);
    // The badge's tint is made for a card; on the gradient it sits on a plate of the card colour.
    auto *plate = new TintedPanel(ThemeColors::backgroundCard(0.94), 12);
    plate->contentLayout()->addWidget(badge_);
    plate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(plate, 0, Qt::AlignVCenter);
    row->addSpacing(4);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16 - 12); // the buttons' own hover padding makes up the rest
    auto *exportButton = new SymbolButton(QStringLiteral("square.and.arrow.up"), 14, ThemeColors::white(0.8));
    exportButton->setObjectName(QStringLiteral("dashboardExportButton"));
    exportButton->setToolTip(QStringLiteral("Export Data"));
    exportButton->setAccessibleName(QStringLiteral("Export Data"));
    connect(exportButton, &QAbstractButton::clicked, this, &DashboardTitleBar::exportRequested);
    auto *settingsButton = new SymbolButton(QStringLiteral("gearshape"), 14, ThemeColors::white(0.8));
    settingsButton->setObjectName(QStringLiteral("dashboardSettingsButton"));
    settingsButton->setToolTip(QStringLiteral("Settings"));
    settingsButton->setAccessibleName(QStringLiteral("Settings"));
    connect(settingsButton, &QAbstractButton::clicked, this, &DashboardTitleBar::settingsRequested);
    // On the gradient the focus ring is white.
    exportButton->setFocusRingColor(ThemeColors::white());
    settingsButton->setFocusRingColor(ThemeColors::white());
    buttons->addWidget(exportButton);
    buttons->addWidget(settingsButton);
    export_ = exportButton;
    settings_ = settingsButton;
    row->addLayout(buttons);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void DashboardTitleBar::render(const DashboardFrameModel &model)
{
    title_->setText(model.title);
    // The line keeps its room while hidden, so the title does not jump when the first sample comes.
    lastUpdated_->setText(model.lastUpdated.value_or(QString()));
    badge_->setStatus(model.status);
}

QString DashboardTitleBar::titleText() const { return title_->text(); }

QString DashboardTitleBar::lastUpdatedText() const { return lastUpdated_->text(); }

bool DashboardTitleBar::showsLastUpdated() const { return !lastUpdated_->text().isEmpty(); }

void DashboardTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::heroGradient(QRectF(rect())));
}

} // namespace tesmar
