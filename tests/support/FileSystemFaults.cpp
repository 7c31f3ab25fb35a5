#include "support/FileSystemFaults.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QDir>
#include <QFile>

namespace tesmar::test {

ReadOnlyFile::ReadOnlyFile(QString path) : path_(std::move(path))
{
    const QByteArray native = QFile::encodeName(path_);
    if (::geteuid() != 0) {
        ok_ = ::chmod(native.constData(), 0444) == 0;
        return;
    }
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
        return;
    mounted_ = true;
    ok_ = ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

ReadOnlyFile::~ReadOnlyFile() { makeWritable(); }

void ReadOnlyFile::makeWritable()
{
    const QByteArray native = QFile::encodeName(path_);
    if (mounted_) {
        ::umount2(native.constData(), MNT_DETACH);
        mounted_ = false;
    } else if (ok_) {
        ::chmod(native.constData(), 0600);
    }
    ok_ = false;
}

SmallDisk::SmallDisk(QString folder, int kilobytes) : folder_(std::move(folder))
{
    QDir().mkpath(folder_);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    ok_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (ok_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const QByteArray filler = QFile::encodeName(file(QStringLiteral("filler")));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0) {
            full = errno == ENOSPC;
            break;
        }
        if (n < static_cast<ssize_t>(block.size())) {
            full = true; // the last few bytes went in: the next write fails
            continue;
        }
    }
    ::close(fd);
    return full;
}

void SmallDisk::makeRoom() { QFile::remove(file(QStringLiteral("filler"))); }

namespace {

bool capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: the calling thread
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

ModesHoldForRoot::ModesHoldForRoot()
{
    if (::geteuid() != 0) {
        ok_ = true;
        return;
    }
    __user_cap_data_struct data[2] {};
    if (!capabilities(data, false))
        return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    dropped_ = capabilities(data, true);
    ok_ = dropped_;
}

ModesHoldForRoot::~ModesHoldForRoot()
{
    if (!dropped_)
        return;
    __user_cap_data_struct data[2] {};
    if (!capabilities(data, false))
        return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    capabilities(data, true);
}

} // namespace tesmar::test
