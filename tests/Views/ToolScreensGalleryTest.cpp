// Renders the WiFi, Bandwidth and History screens in their scripted states (ToolScreenScenes), in
// light and dark, into <build>/gallery/tool-*.png for review by eye. Asserts only that each scene
// reaches its state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>

#include "Views/Components/ScrollingColumn.h"
#include "Views/Components/Theme.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"
#include "support/screenshot/ToolScreenScenes.h"

namespace tesmar {
namespace {

QString galleryDir()
{
    const QString dir = QStringLiteral(TESMAR_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The turn that redraws after the last change, and the layouts that follow it (a nested layout
// asks its parent's again).
void settle()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

TEST(ToolScreensGallery, EverySceneInLightAndDark)
{
    test::ScratchDir dir;
    ToolScreenScenes scenes(dir.path());
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const ToolScreenScenes::Scene &scene : scenes.scenes()) {
            SCOPED_TRACE(scene.name.toStdString());
            std::unique_ptr<QWidget> screen(scene.build());
            screen->resize(ToolScreenScenes::width, ToolScreenScenes::height);
            screen->show();
            ASSERT_TRUE(test::waitUntil([&] { return scene.ready(screen.get()); }));
            settle();
            const QString name = galleryDir() + QStringLiteral("/tool-") + scene.name + QLatin1Char('-') + suffix;
            EXPECT_TRUE(render(*screen).save(name + QStringLiteral(".png")));
            // The whole scrolling column, when it is taller than the screen.
            if (auto *body = screen->findChild<ScrollingColumn *>()) {
                const int extra = body->widget()->sizeHint().height() - body->viewport()->height();
                if (extra > 0) {
                    screen->resize(ToolScreenScenes::width, ToolScreenScenes::height + extra);
                    settle();
                    EXPECT_TRUE(render(*screen).save(name + QStringLiteral("-full.png")));
                }
            }
        }
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

} // namespace
} // namespace tesmar
