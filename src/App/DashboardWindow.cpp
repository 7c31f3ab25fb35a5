#include "App/DashboardWindow.h"

#include <cmath>

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppState.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/SpeedTestResult.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/MenuBar/QuickStatusPresenter.h"

namespace tesmar {

namespace {

// "2", "2.5": the interval in seconds without a needless fraction.
QString intervalText(double seconds)
{
    const double rounded = std::round(seconds);
    if (std::isfinite(seconds) && std::abs(seconds - rounded) < 0.05 && std::abs(rounded) < 1e6)
        return QString::number(static_cast<int>(rounded));
    return NumberFormatters::fixed(seconds, 1);
}

// The window's body until the full dashboard takes its place: the status emblem and word, the
// three live figures of the popover, the last speed test and a speed-test button.
class StatusPage : public QWidget {
public:
    explicit StatusPage(AppState &state, QWidget *parent = nullptr) : QWidget(parent), state_(state)
    {
        setObjectName(QStringLiteral("dashboardStatusPage"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(40, 40, 40, 32);
        outer->addStretch(3);

        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        icon_ = new AnimatedStatusIcon(state.currentStatus(), 90, true);
        column->addWidget(icon_, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        status_ = new ThemedLabel(QString(), Theme::font(34, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary());
        status_->setObjectName(QStringLiteral("dashboardStatus"));
        status_->setAlignment(Qt::AlignHCenter);
        column->addWidget(status_);
        column->addSpacing(4);
        subtitle_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
        subtitle_->setAlignment(Qt::AlignHCenter);
        column->addWidget(subtitle_);
        column->addSpacing(28);

        auto *figures = new QHBoxLayout;
        figures->setSpacing(16);
        for (int i = 0; i < 4; ++i) {
            auto *card = new SoftCard(18);
            card->setMinimumWidth(150);
            auto *value = new ThemedLabel(QString(), Theme::font(22, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary());
            auto *label = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
            value->setAlignment(Qt::AlignHCenter);
            label->setAlignment(Qt::AlignHCenter);
            card->contentLayout()->setSpacing(4);
            card->contentLayout()->addWidget(value);
            card->contentLayout()->addWidget(label);
            figures->addWidget(card, 1);
            values_.push_back(value);
            labels_.push_back(label);
        }
        column->addLayout(figures);
        column->addSpacing(28);

        speedTest_ = new PrimaryButton(QStringLiteral("Run Speed Test"));
        speedTest_->setObjectName(QStringLiteral("dashboardSpeedTestButton"));
        speedTest_->setSymbol(QStringLiteral("speedometer"));
        connect(speedTest_, &QPushButton::clicked, &state_, &AppState::runSpeedTest);
        column->addWidget(speedTest_, 0, Qt::AlignHCenter);
        column->addSpacing(14);
        footnote_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
        footnote_->setAlignment(Qt::AlignHCenter);
        column->addWidget(footnote_);

        auto *centre = new QHBoxLayout;
        centre->addStretch(1);
        centre->addLayout(column, 6);
        centre->addStretch(1);
        outer->addLayout(centre);
        outer->addStretch(4);

        for (auto signal : {&AppState::currentStatusChanged, &AppState::latestMetricChanged,
                 &AppState::latestSpeedTestChanged, &AppState::isSpeedTestRunningChanged, &AppState::settingsChanged})
            connect(&state_, signal, this, [this] { scheduleRender(); });
        render();
    }

private:
    void scheduleRender()
    {
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            render();
        });
    }

    void render()
    {
        const QuickStatusModel model = QuickStatusPresenter::present(
            QuickStatusPresenter::inputFrom(state_), false, SystemTimeProvider::shared().now());
        if (icon_->status() != model.status)
            icon_->setStatus(model.status);
        status_->setText(model.statusText);
        subtitle_->setText(model.statusSubtitle.value_or(QStringLiteral("Checking network...")));

        for (std::size_t i = 0; i < 3; ++i) {
            if (i < model.tiles.size()) {
                values_[i]->setText(model.tiles[i].value);
                values_[i]->setColor(model.tiles[i].color);
                labels_[i]->setText(model.tiles[i].label);
            } else {
                values_[i]->setText(QStringLiteral("\u2014"));
                values_[i]->setColor(ThemeColors::textSecondary());
                labels_[i]->setText(i == 0 ? QStringLiteral("Latency") : i == 1 ? QStringLiteral("Packet Loss") : QStringLiteral("HTTP"));
            }
        }
        const auto &speed = state_.latestSpeedTest();
        values_[3]->setText(speed && speed->success ? speed->downloadSpeedFormatted() : QStringLiteral("\u2014"));
        values_[3]->setColor(speed && speed->success ? ThemeColors::primaryPurple() : ThemeColors::textSecondary());
        labels_[3]->setText(QStringLiteral("Last Download"));

        const bool running = state_.isSpeedTestRunning();
        speedTest_->setEnabled(!running);
        speedTest_->setStyleEnabled(!running);
        speedTest_->setText(running ? QStringLiteral("Testing Speed...") : QStringLiteral("Run Speed Test"));

        const AppSettings &settings = state_.settings();
        footnote_->setText(QStringLiteral("Checking every %1 s \u00b7 history kept for %2 days")
                               .arg(intervalText(state_.healthCheckInterval()))
                               .arg(settings.effectiveDataRetentionDays()));
    }

    AppState &state_;
    AnimatedStatusIcon *icon_;
    ThemedLabel *status_;
    ThemedLabel *subtitle_;
    std::vector<ThemedLabel *> values_;
    std::vector<ThemedLabel *> labels_;
    PrimaryButton *speedTest_;
    ThemedLabel *footnote_;
    bool queued_ = false;
};

} // namespace

DashboardWindow::DashboardWindow(AppState &state, QWidget *parent) : QMainWindow(parent), state_(state)
{
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromLatin1(title));
    resize(defaultSize);
    setContent(new StatusPage(state));
}

DashboardWindow::~DashboardWindow() = default;

void DashboardWindow::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    delete takeCentralWidget();
    content_ = content;
    setCentralWidget(content);
}

void DashboardWindow::showExportSheet()
{
    emit exportSheetRequested();
    if (content_ && content_->metaObject()->indexOfMethod("showExportSheet()") >= 0)
        QMetaObject::invokeMethod(content_, "showExportSheet", Qt::QueuedConnection);
}

} // namespace tesmar
