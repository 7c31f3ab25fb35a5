#include "Views/Dashboard/SpeedTestTabView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Views/Components/Card.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/SpeedTestHistoryView.h"

namespace tesmar {

namespace {

QWidget *rateColumn(const QString &label, ThemedLabel *&value, NamedColor color)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new ThemedLabel(label, Theme::fontCaption(), ThemeColors::textSecondary());
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption);
    value = new ThemedLabel(QString(), Theme::font(28, QFont::Bold, Theme::Design::rounded), std::move(color));
    value->setAlignment(Qt::AlignHCenter);
    column->addWidget(value);
    return block;
}

} // namespace

SpeedTestTabView::SpeedTestTabView(AppState &state, QWidget *parent)
    : SpeedTestTabView(state, SystemTimeProvider::shared(), parent)
{
}

SpeedTestTabView::SpeedTestTabView(AppState &state, TimeProviding &clock, QWidget *parent)
    : QWidget(parent), state_(state), clock_(clock)
{
    setObjectName(QStringLiteral("speedTestTab"));
    build();
    // The latest sample arrives every few seconds: enough to keep "5m ago" current.
    for (auto signal : {&AppState::isSpeedTestRunningChanged, &AppState::latestSpeedTestChanged, &AppState::latestMetricChanged})
        connect(&state_, signal, this, &SpeedTestTabView::refresh);
    refresh();
}

SpeedTestTabView::~SpeedTestTabView() = default;

void SpeedTestTabView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // The start card
    auto *start = new Card(24);
    start->setObjectName(QStringLiteral("speedTestCard"));
    start->contentLayout()->setSpacing(24);
    auto *title = new ThemedLabel(QStringLiteral("Speed Test"), Theme::fontTitle(), ThemeColors::textPrimary());
    title->setAlignment(Qt::AlignHCenter);
    start->contentLayout()->addWidget(title);

    runningForm_ = new QWidget;
    runningForm_->setObjectName(QStringLiteral("speedTestRunning"));
    auto *running = new QVBoxLayout(runningForm_);
    running->setContentsMargins(32, 32, 32, 32);
    running->setSpacing(16);
    running->addWidget(new LoadingIndicator(60, 4), 0, Qt::AlignHCenter);
    auto *runningText = new ThemedLabel(QStringLiteral("Testing your connection..."), Theme::fontBody(), ThemeColors::textSecondary());
    runningText->setAlignment(Qt::AlignHCenter);
    running->addWidget(runningText);
    start->contentLayout()->addWidget(runningForm_);

    idleForm_ = new QWidget;
    idleForm_->setObjectName(QStringLiteral("speedTestIdle"));
    auto *idle = new QVBoxLayout(idleForm_);
    idle->setContentsMargins(24, 24, 24, 24);
    idle->setSpacing(16);
    idle->addWidget(new SymbolView(QStringLiteral("speedometer"), 48, ThemeColors::primaryPurple()), 0, Qt::AlignHCenter);
    auto *explanation = new ThemedLabel(QStringLiteral("Measure your download and upload speeds"), Theme::fontBody(), ThemeColors::textSecondary());
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    idle->addWidget(explanation);
    startButton_ = new PrimaryButton(QStringLiteral("Start Speed Test"));
    startButton_->setObjectName(QStringLiteral("startSpeedTestButton"));
    startButton_->setSymbol(QStringLiteral("play.fill"));
    connect(startButton_, &QAbstractButton::clicked, this, [this] { state_.runSpeedTest(); });
    idle->addWidget(startButton_, 0, Qt::AlignHCenter);
    start->contentLayout()->addWidget(idleForm_);
    column->addWidget(start);

    // The latest result
    auto *last = new Card(24);
    last->setObjectName(QStringLiteral("lastSpeedTestCard"));
    last->contentLayout()->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Last Test"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    lastTime_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    lastTime_->setObjectName(QStringLiteral("lastTestTime"));
    header->addWidget(lastTime_, 0, Qt::AlignVCenter);
    last->contentLayout()->addLayout(header);

    successRow_ = new QWidget;
    auto *success = new QHBoxLayout(successRow_);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(32);
    success->addWidget(rateColumn(QStringLiteral("Download"), download_, ThemeColors::statusGood()));
    success->addWidget(rateColumn(QStringLiteral("Upload"), upload_, ThemeColors::primaryPurple()));
    download_->setObjectName(QStringLiteral("downloadValue"));
    upload_->setObjectName(QStringLiteral("uploadValue"));
    success->addStretch(1);
    figures_ = new QVBoxLayout;
    figures_->setSpacing(4);
    success->addLayout(figures_);
    last->contentLayout()->addWidget(successRow_);

    failureRow_ = new QWidget;
    auto *failure = new QHBoxLayout(failureRow_);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(8);
    failure->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 15, ThemeColors::statusBad()), 0, Qt::AlignTop);
    failureText_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    failureText_->setObjectName(QStringLiteral("failureText"));
    failureText_->setWordWrap(true);
    failure->addWidget(failureText_, 1);
    last->contentLayout()->addWidget(failureRow_);
    lastCard_ = last;
    column->addWidget(lastCard_);

    history_ = new SpeedTestHistoryView(state_, clock_);
    column->addWidget(history_);
    column->addStretch(1);
}

void SpeedTestTabView::refresh()
{
    card_ = SpeedTestTabPresenter::card(state_.isSpeedTestRunning());
    runningForm_->setVisible(card_.running);
    idleForm_->setVisible(!card_.running);

    const auto &result = state_.latestSpeedTest();
    lastTest_ = result ? std::optional(SpeedTestTabPresenter::lastTest(*result, clock_.now())) : std::nullopt;
    lastCard_->setVisible(lastTest_.has_value());
    if (!lastTest_)
        return;
    lastTime_->setText(lastTest_->timeText);
    successRow_->setVisible(lastTest_->success);
    failureRow_->setVisible(!lastTest_->failureText.isEmpty());
    download_->setText(lastTest_->downloadText);
    upload_->setText(lastTest_->uploadText);
    failureText_->setText(lastTest_->failureText);

    // Redrawn at every sample for the relative time; the figures change only with a new result.
    if (builtFigures_ == lastTest_->figures)
        return;
    builtFigures_ = lastTest_->figures;
    while (QLayoutItem *item = figures_->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item->widget();
        delete item;
    }
    for (const LastSpeedTestModel::Figure &figure : lastTest_->figures) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(new ThemedLabel(figure.label, Theme::fontCaption(), ThemeColors::textSecondary()), 0, Qt::AlignVCenter);
        auto *value = new ThemedLabel(figure.value, Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary());
        value->setObjectName(QStringLiteral("figure") + figure.label);
        row->addWidget(value);
        figures_->addLayout(row);
    }
}

} // namespace tesmar
