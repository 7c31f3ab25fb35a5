// Whether an XEmbed tray runs, read from an X server (Xvfb) with a stand-in tray on it.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QProcess>

#include "Platform/XEmbedTray.h"
#include "support/EventLoopWait.h"
#include "support/X11Fixtures.h"

namespace tesmar::test {
namespace {

TEST(XEmbedTray, TheScreenIsTheOneTheDisplayNames)
{
    const struct {
        const char *display;
        int screen;
    } cases[] = {{":0", 0}, {":0.1", 1}, {"host:3.2", 2}, {"[::1]:0.1", 1}, {"", 0}, {":0.x", 0}, {"unix:7", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(XEmbedTray::screenOfDisplay(c.display), c.screen) << c.display;
}

TEST(XEmbedTray, IsPresentWhileATrayHoldsItsSelection)
{
    QProcess xvfb;
    QString why;
    const std::optional<QString> display = startXvfb(xvfb, QSize(640, 480), &why);
    ASSERT_TRUE(display) << why.toStdString();
    xcb_connection_t *connection = xcb_connect(display->toLocal8Bit().constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);

    EXPECT_FALSE(XEmbedTray::isPresent(nullptr, 0));
    EXPECT_FALSE(XEmbedTray::isPresent(connection, 0)) << "no tray has claimed it yet";
    {
        FakeXEmbedTray tray(*display);
        ASSERT_TRUE(tray.start());
        EXPECT_TRUE(XEmbedTray::isPresent(connection, 0));
        EXPECT_FALSE(XEmbedTray::isPresent(connection, 1)) << "another screen's tray";
    }
    // The server lets the selection go with the tray's connection.
    EXPECT_TRUE(waitUntil([&] { return !XEmbedTray::isPresent(connection, 0); }));

    xcb_disconnect(connection);
    xvfb.kill();
    xvfb.waitForFinished(5000);
}

} // namespace
} // namespace tesmar::test
