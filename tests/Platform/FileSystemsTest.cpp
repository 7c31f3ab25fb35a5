#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/FileSystems.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

TEST(FileSystems, NetworkFileSystemsAreToldFromLocalOnes)
{
    const struct {
        qint64 type;
        const char *name; // nullptr: local
    } cases[] = {
        {0x6969, "NFS"},
        {0xFF534D42, "SMB"},
        // statfs() gives its type as a signed word: on some machines the CIFS magic comes negative.
        {static_cast<qint64>(static_cast<std::int32_t>(0xFF534D42u)), "SMB"},
        {0xFE534D42, "SMB"},
        {0x517B, "SMB"},
        {0x6B414653, "AFS"},
        {0x00C36400, "Ceph"},
        {0x01021997, "9P"},
        {0xEF53, nullptr},       // ext2/3/4
        {0x9123683E, nullptr},   // btrfs
        {0x58465342, nullptr},   // xfs
        {0x01021994, nullptr},   // tmpfs
        {0x794C7630, nullptr},   // overlayfs
        {0x65735546, nullptr},   // FUSE: sshfs, but also ntfs-3g and encrypted homes on local disks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const std::optional<QString> name = FileSystems::networkFileSystemName(c.type);
        if (c.name)
            EXPECT_EQ(name, QString::fromLatin1(c.name));
        else
            EXPECT_EQ(name, std::nullopt);
    }
}

TEST(FileSystems, AFileOrAFolderOnThisMachinesDiskIsLocal)
{
    test::ScratchDir dir;
    EXPECT_EQ(FileSystems::networkFileSystemAt(dir.path()), std::nullopt);
    EXPECT_EQ(FileSystems::networkFileSystemAt(dir.file(QStringLiteral("not-made-yet.db"))), std::nullopt)
        << "asked of its folder";
    EXPECT_EQ(FileSystems::networkFileSystemAt(dir.file(QStringLiteral("no-folder/metrics.db"))), std::nullopt);
}

} // namespace
} // namespace tesmar
