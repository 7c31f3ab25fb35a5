#include "App/SettingsWindow.h"

#include <cmath>

#include <QDir>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/Card.h"
#include "Views/Components/IconTile.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

namespace {

QString onOff(bool value) { return value ? QStringLiteral("On") : QStringLiteral("Off"); }

QString seconds(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    const double rounded = std::round(value);
    if (std::abs(value - rounded) < 0.05 && std::abs(rounded) < 1e6)
        return QString::number(static_cast<int>(rounded)) + QStringLiteral(" s");
    return NumberFormatters::fixed(value, 1) + QStringLiteral(" s");
}

// The window's body until the settings screens take its place: the settings in force, grouped
// as the settings screens group them, read-only.
class SettingsSummary : public QWidget {
public:
    explicit SettingsSummary(AppState &state, QWidget *parent = nullptr) : QWidget(parent), state_(state)
    {
        setObjectName(QStringLiteral("settingsSummary"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(32, 24, 32, 20);
        outer->setSpacing(18);

        auto *heading = new QHBoxLayout;
        heading->setSpacing(14);
        heading->addWidget(new IconTile(QStringLiteral("gearshape.fill"), ThemeColors::primaryPurple(), 44, 12, 22));
        auto *titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(new ThemedLabel(QStringLiteral("Settings"), Theme::fontTitle(), ThemeColors::textPrimary()));
        titles->addWidget(new ThemedLabel(
            QStringLiteral("How Tesmar watches your connection"), Theme::fontBody(), ThemeColors::textSecondary()));
        heading->addLayout(titles);
        heading->addStretch(1);
        outer->addLayout(heading);

        auto *columns = new QHBoxLayout;
        columns->setSpacing(20);
        auto *left = new QVBoxLayout;
        left->setSpacing(16);
        auto *right = new QVBoxLayout;
        right->setSpacing(16);
        left->addWidget(section(QStringLiteral("Monitoring"), QStringLiteral("waveform.path"),
            {QStringLiteral("Check every"), QStringLiteral("Ping target"), QStringLiteral("HTTP target"),
                QStringLiteral("DNS lookup"), QStringLiteral("Keep history")}));
        left->addWidget(section(QStringLiteral("Thresholds"), QStringLiteral("gauge"),
            {QStringLiteral("Latency dip above"), QStringLiteral("Packet loss above"), QStringLiteral("Slow HTTP above")}));
        left->addStretch(1);
        right->addWidget(section(QStringLiteral("Notifications"), QStringLiteral("bell.fill"),
            {QStringLiteral("Notifications"), QStringLiteral("Sounds"), QStringLiteral("Connection restored")}));
        right->addWidget(section(QStringLiteral("Speed Test"), QStringLiteral("speedometer"),
            {QStringLiteral("Scheduled tests"), QStringLiteral("After a slowdown")}));
        right->addStretch(1);
        columns->addLayout(left, 3);
        columns->addLayout(right, 2);
        outer->addLayout(columns);
        outer->addStretch(1);

        QString file = UserDefaults::standardFilePath();
        const QString home = QDir::homePath();
        if (!home.isEmpty() && file.startsWith(home + QLatin1Char('/')))
            file = QLatin1Char('~') + file.mid(home.size());
        auto *where = new ThemedLabel(QStringLiteral("Stored in ") + file, Theme::fontCaption(), ThemeColors::textSecondary());
        where->setObjectName(QStringLiteral("settingsFile"));
        outer->addWidget(where);

        connect(&state_, &AppState::settingsChanged, this, [this] { render(); });
        render();
    }

private:
    Card *section(const QString &title, const QString &symbol, const QStringList &rows)
    {
        auto *card = new Card(18);
        auto *layout = card->contentLayout();
        layout->setSpacing(12);
        auto *head = new QHBoxLayout;
        head->setSpacing(10);
        head->addWidget(new IconTile(symbol, ThemeColors::primaryPurple()));
        head->addWidget(new ThemedLabel(title, Theme::fontHeadline(), ThemeColors::textPrimary()));
        head->addStretch(1);
        layout->addLayout(head);
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(8);
        grid->setColumnStretch(1, 1);
        int row = 0;
        for (const QString &label : rows) {
            grid->addWidget(new ThemedLabel(label, Theme::fontCaption(), ThemeColors::textSecondary()), row, 0);
            auto *value = new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setObjectName(label);
            grid->addWidget(value, row, 1);
            values_.push_back(value);
            ++row;
        }
        layout->addLayout(grid);
        return card;
    }

    void set(const QString &name, const QString &text)
    {
        for (ThemedLabel *value : values_) {
            if (value->objectName() == name) {
                // Long targets are cut in the middle; the tool tip keeps the whole text.
                value->setText(QFontMetrics(value->font()).elidedText(text, Qt::ElideMiddle, 260));
                value->setToolTip(text);
            }
        }
    }

    void render()
    {
        const AppSettings &s = state_.settings();
        set(QStringLiteral("Check every"), seconds(state_.healthCheckInterval()));
        set(QStringLiteral("Ping target"), s.pingTarget);
        set(QStringLiteral("HTTP target"), s.httpTarget);
        set(QStringLiteral("DNS lookup"), s.dnsTarget);
        set(QStringLiteral("Latency dip above"), QString::number(s.latencyThreshold) + QStringLiteral(" ms"));
        set(QStringLiteral("Packet loss above"), QString::number(s.packetLossThreshold) + QStringLiteral("%"));
        set(QStringLiteral("Slow HTTP above"), QString::number(s.httpTimeThreshold) + QStringLiteral(" ms"));
        set(QStringLiteral("Notifications"), onOff(s.showNotifications));
        set(QStringLiteral("Sounds"), onOff(s.playNotificationSounds));
        set(QStringLiteral("Connection restored"), onOff(s.notifyOnConnectionRestored));
        set(QStringLiteral("Scheduled tests"), s.speedTestScheduleEnabled
                ? QStringLiteral("Every %1 min").arg(s.speedTestIntervalMinutes)
                : QStringLiteral("Off"));
        set(QStringLiteral("After a slowdown"), onOff(s.speedTestAfterDegradation));
        const qint64 days = s.dataRetentionDays;
        set(QStringLiteral("Keep history"), QString::number(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")));
    }

    AppState &state_;
    std::vector<ThemedLabel *> values_;
};

} // namespace

SettingsWindow::SettingsWindow(AppState &state, QWidget *parent) : QWidget(parent), state_(state)
{
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromLatin1(title));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(defaultSize);
    setContent(new SettingsSummary(state));
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    delete content_.data();
    content_ = content;
    if (content)
        layout()->addWidget(content);
}

void SettingsWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
