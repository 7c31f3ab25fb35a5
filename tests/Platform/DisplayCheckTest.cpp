// Whether Tesmar finds a display to open before Qt is started: X displays that listen or not (Xvfb),
// Wayland sockets that accept or not, and the platform the environment or the command line names.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QFile>
#include <QProcess>

#include "Platform/DisplayCheck.h"
#include "support/LocalListener.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/X11Fixtures.h"

namespace tesmar::test {
namespace {

QString unusedXDisplay()
{
    int number = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

TEST(DisplayCheck, SaysWhyNoDisplayCanBeOpened)
{
    QProcess xvfb;
    QString why;
    const std::optional<QString> x11 = startXvfb(xvfb, QSize(640, 480), &why);
    ASSERT_TRUE(x11) << why.toStdString();
    // A client held for the whole test: an X server resets when its last client leaves, and refuses
    // connections meanwhile.
    xcb_connection_t *held = xcb_connect(x11->toLocal8Bit().constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(held), 0);
    const QString noX11 = unusedXDisplay();
    ScratchDir runtime;
    // A Wayland compositor's socket that accepts connections (no compositor behind it).
    LocalListener wayland(runtime.file(QStringLiteral("wayland-1")));
    ASSERT_TRUE(wayland.ok()) << wayland.error().toStdString();

    using Env = std::vector<std::pair<const char *, QString>>;
    const struct {
        const char *what;
        Env environment;
        QStringList arguments;
        std::optional<QString> reason;
    } cases[] = {
        {"nothing to open", {}, {}, QString()},
        {"an X display that opens", {{"DISPLAY", *x11}}, {}, std::nullopt},
        {"an X display that does not", {{"DISPLAY", noX11}}, {}, QStringLiteral("the X display %1 cannot be opened").arg(noX11)},
        {"the command line's X display", {{"DISPLAY", *x11}}, {QStringLiteral("-display"), noX11},
            QStringLiteral("the X display %1 cannot be opened").arg(noX11)},
        {"the command line's platform", {{"DISPLAY", noX11}}, {QStringLiteral("-platform"), QStringLiteral("xcb")}, std::nullopt},
        {"a Wayland socket that accepts", {{"WAYLAND_DISPLAY", QStringLiteral("wayland-1")}, {"DISPLAY", noX11}}, {}, std::nullopt},
        {"a Wayland socket by its path", {{"WAYLAND_DISPLAY", runtime.file(QStringLiteral("wayland-1"))}}, {}, std::nullopt},
        {"a Wayland socket that does not", {{"WAYLAND_DISPLAY", QStringLiteral("wayland-9")}}, {},
            QStringLiteral("the Wayland display wayland-9 cannot be reached")},
        {"a compositor's handed-over connection", {{"WAYLAND_SOCKET", QStringLiteral("5")}}, {}, std::nullopt},
        {"neither opens", {{"WAYLAND_DISPLAY", QStringLiteral("wayland-9")}, {"DISPLAY", noX11}}, {},
            QStringLiteral("the X display %1 cannot be opened, and the Wayland display wayland-9 cannot be reached").arg(noX11)},
        {"Qt told to use X11 only", {{"QT_QPA_PLATFORM", QStringLiteral("xcb")}, {"DISPLAY", noX11}, {"WAYLAND_DISPLAY", QStringLiteral("wayland-1")}},
            {}, QStringLiteral("the X display %1 cannot be opened").arg(noX11)},
        {"Qt told to try Wayland, then X11", {{"QT_QPA_PLATFORM", QStringLiteral("wayland;xcb")}, {"DISPLAY", *x11}}, {}, std::nullopt},
        {"Qt told to draw off screen", {{"QT_QPA_PLATFORM", QStringLiteral("offscreen")}}, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        for (const auto &[name, value] : c.environment)
            env.insert(QString::fromLatin1(name), value);
        EXPECT_EQ(DisplayCheck::reasonForNoWindows(env, c.arguments), c.reason) << c.what;
    }
    xcb_disconnect(held);
    xvfb.kill();
    xvfb.waitForFinished(5000);
}

} // namespace
} // namespace tesmar::test
