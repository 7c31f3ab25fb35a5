#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/Gui/UrlOpener.h"

namespace tesmar {
namespace {

// A user's and a system's XDG folders, made up per case.
class Folders {
public:
    Folders()
    {
        for (const char *sub : {"config", "local/applications", "system/applications/org.vendor"})
            QDir().mkpath(dir_.filePath(QString::fromLatin1(sub)));
    }
    QStringList configDirs() const { return {dir_.filePath(QStringLiteral("config"))}; }
    QStringList dataDirs() const { return {dir_.filePath(QStringLiteral("local")), dir_.filePath(QStringLiteral("system"))}; }

    void write(const char *path, const char *content)
    {
        QFile file(dir_.filePath(QString::fromLatin1(path)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    bool hasSsh() const { return UrlOpener::hasSchemeHandler(QStringLiteral("ssh"), configDirs(), dataDirs()); }

private:
    QTemporaryDir dir_;
};

const char *terminalApp = "[Desktop Entry]\nType=Application\nName=Terminal\nExec=term %u\n"
                          "MimeType=x-scheme-handler/ssh;x-scheme-handler/telnet;\n";
const char *browserApp = "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
                         "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";

TEST(UrlOpener, FindsWhetherAnyApplicationTakesAScheme)
{
    {
        Folders f; // only a browser
        f.write("system/applications/browser.desktop", browserApp);
        EXPECT_FALSE(f.hasSsh());
        EXPECT_TRUE(UrlOpener::hasSchemeHandler(QStringLiteral("HTTPS"), f.configDirs(), f.dataDirs()));
    }
    {
        Folders f; // a terminal that declares ssh://, below a vendor folder
        f.write("system/applications/org.vendor/term.desktop", terminalApp);
        EXPECT_TRUE(f.hasSsh());
    }
    {
        Folders f; // the user hid the system's terminal
        f.write("system/applications/term.desktop", terminalApp);
        f.write("local/applications/term.desktop", "[Desktop Entry]\nHidden=true\n");
        EXPECT_FALSE(f.hasSsh());
    }
    {
        Folders f; // a default that names an application that is not installed
        f.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/ssh=gone.desktop;\n");
        EXPECT_FALSE(f.hasSsh());
    }
    {
        Folders f; // a default that names an installed application without declaring the type
        f.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/ssh=browser.desktop\n");
        f.write("system/applications/browser.desktop", browserApp);
        EXPECT_TRUE(f.hasSsh());
    }
    {
        Folders f; // the user removed the only association
        f.write("config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/ssh=term.desktop;\n");
        f.write("system/applications/term.desktop", terminalApp);
        EXPECT_FALSE(f.hasSsh());
    }
    {
        Folders f; // a localised key or a comment is not the association
        f.write("system/applications/term.desktop",
            "[Desktop Entry]\nName=T\n# MimeType=x-scheme-handler/ssh;\nMimeType[de]=x-scheme-handler/ssh;\n");
        EXPECT_FALSE(f.hasSsh());
    }
}

TEST(UrlOpener, HandsAddressesOverOnlyWhereAnApplicationTakesThem)
{
    QStringList opened;
    bool openWorks = true;
    const UrlOpener opener([&](const QUrl &url) { opened << url.toString(); return openWorks; },
        [](const QString &scheme) { return scheme != QLatin1String("ssh"); });
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("ssh://10.0.0.5")))); // logged, not launched
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("telnet://10.0.0.5"))));
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("https://10.0.0.5"))));
    openWorks = false;
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("http://10.0.0.5"))));
    EXPECT_FALSE(opener.open(QUrl()));
    EXPECT_EQ(opened, (QStringList{"telnet://10.0.0.5", "https://10.0.0.5", "http://10.0.0.5"}));

    // The browser is looked for by the desktop itself ($BROWSER and the like), never refused here.
    const UrlOpener noAssociations([&](const QUrl &url) { opened << url.toString(); return true; },
        [](const QString &) { return false; });
    EXPECT_TRUE(noAssociations.open(QUrl(QStringLiteral("http://10.0.0.6"))));
}

} // namespace
} // namespace tesmar
