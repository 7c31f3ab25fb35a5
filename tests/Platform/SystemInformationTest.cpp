// The operating system's name from os-release, and the machine's architecture.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "Platform/SystemInformation.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

TEST(SystemInformation, PrettyNameFollowsTheOsReleaseQuoting)
{
    const struct {
        const char *text;
        const char *name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
            "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'", "Fedora Linux 40 (Workstation Edition)"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"", "Say \"hi\" $HOME"},
        {"# comment\nNAME=Alpine\nVERSION=3.20\n", "Alpine 3.20"},
        {"NAME=\"Void\"\n", "Void"},
        {"PRETTY_NAME=\"\"\nNAME=Gentoo\n", "Gentoo"},
        {"garbage without equals\n\n", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemInformation::prettyNameFromOsRelease(QByteArray(c.text)), QString::fromUtf8(c.name)) << c.text;
}

TEST(SystemInformation, NamesThisMachinesSystemAndArchitecture)
{
    EXPECT_FALSE(SystemInformation::operatingSystemName().isEmpty());
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(SystemInformation::cpuArchitecture(), QString::fromLocal8Bit(names.machine));
    EXPECT_NE(SystemInformation::cpuArchitecture(), QStringLiteral("Apple Silicon"));
}

} // namespace
} // namespace tesmar
