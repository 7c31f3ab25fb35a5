// Renders every shared component in light and dark, at twice the pixel density, into
// <build>/gallery/*.png, so the look can be reviewed by eye. Asserts only that rendering works.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/Card.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/IconTile.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/StatusBadge.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {
namespace {

class Page : public QWidget {
public:
    Page()
    {
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::backgroundPrimary());
    }
};

QString galleryDir()
{
    const QString dir = QStringLiteral(TESMAR_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

QImage renderAt2x(QWidget &widget)
{
    widget.adjustSize();
    widget.show();
    widget.ensurePolished();
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

void renderPage(const QString &name, const std::function<void(QVBoxLayout &)> &build)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        Page page;
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(20);
        build(*layout);
        const QImage image = renderAt2x(page);
        EXPECT_FALSE(image.isNull());
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(galleryDir(), name, scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

TEST(Gallery, Foundation)
{
    renderPage(QStringLiteral("foundation"), [](QVBoxLayout &layout) {
        auto *fonts = new Card(24);
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Title 24 bold"), Theme::fontTitle(), ThemeColors::textPrimary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Headline 18 semibold"), Theme::fontHeadline(), ThemeColors::textPrimary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Body 15 regular — the quick brown fox"), Theme::fontBody(), ThemeColors::textPrimary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Caption 12 medium, secondary"), Theme::fontCaption(), ThemeColors::textSecondary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Mono 14: 192.168.1.1  42.0 ms"), Theme::fontMono(), ThemeColors::primaryPurple()));
        layout.addWidget(fonts);

        auto *row = new QHBoxLayout;
        row->setSpacing(20);
        auto *soft = new SoftCard;
        soft->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("SoftCard"), Theme::fontHeadline(), ThemeColors::textPrimary()));
        soft->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("primary purple at 5 %"), Theme::fontCaption(), ThemeColors::textSecondary()));
        row->addWidget(soft);
        auto *gradient = new GradientCard(Theme::heroGradientStops());
        gradient->contentLayout()->setContentsMargins(20, 20, 20, 20);
        gradient->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("GradientCard"), Theme::fontHeadline(), ThemeColors::white()));
        gradient->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("hero gradient"), Theme::fontCaption(), ThemeColors::white(0.8)));
        row->addWidget(gradient);
        layout.addLayout(row);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(16);
        auto *primary = new PrimaryButton(QStringLiteral("Run Speed Test"));
        primary->setSymbol(QStringLiteral("speedometer"));
        buttons->addWidget(primary);
        auto *grey = new PrimaryButton(QStringLiteral("Disabled look"));
        grey->setStyleEnabled(false);
        buttons->addWidget(grey);
        buttons->addWidget(new SecondaryButton(QStringLiteral("Export Data")));
        layout.addLayout(buttons);

        auto *icons = new QHBoxLayout;
        icons->setSpacing(10);
        const char *names[] = {"waveform.path", "wifi", "wifi.slash", "globe.badge.chevron.backward", "server.rack",
            "clock.badge.exclamationmark", "arrow.down.circle", "network.badge.shield.half.filled", "speedometer",
            "gearshape", "chart.line.uptrend.xyaxis", "trophy.fill", "stethoscope", "wifi.router"};
        for (const char *n : names)
            icons->addWidget(new IconTile(QString::fromLatin1(n), ThemeColors::primaryPurple()));
        icons->addStretch();
        layout.addLayout(icons);
    });
}

TEST(Gallery, StatusIndicators)
{
    renderPage(QStringLiteral("status"), [](QVBoxLayout &layout) {
        using S = AppState::NetworkStatus;
        auto *card = new Card(24);
        auto *icons = new QHBoxLayout;
        for (const S s : {S::excellent, S::fair, S::poor, S::offline, S::unknown})
            icons->addWidget(new AnimatedStatusIcon(s, 90, true));
        card->contentLayout()->addLayout(icons);
        auto *small = new QHBoxLayout;
        for (const S s : {S::good, S::fair, S::offline, S::unknown})
            small->addWidget(new AnimatedStatusIcon(s, 56, false));
        small->addStretch();
        card->contentLayout()->addLayout(small);
        auto *badges = new QHBoxLayout;
        for (const S s : {S::excellent, S::good, S::fair, S::poor, S::offline, S::unknown})
            badges->addWidget(new StatusBadge(s));
        badges->addWidget(new StatusBadge(S::good, false));
        badges->addStretch();
        card->contentLayout()->addLayout(badges);
        auto *spinners = new QHBoxLayout;
        spinners->addWidget(new LoadingIndicator(24, 2));
        spinners->addWidget(new LoadingIndicator(14, 2));
        spinners->addWidget(new LoadingIndicator(48, 4));
        spinners->addStretch();
        card->contentLayout()->addLayout(spinners);
        layout.addWidget(card);
    });
}

} // namespace
} // namespace tesmar
