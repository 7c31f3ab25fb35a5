#include "Platform/ArpTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include <QFile>

#include "Utilities/TextLines.h"

namespace tesmar {

namespace {

// Whitespace-separated fields of one line.
std::vector<QByteArrayView> fields(QByteArrayView line)
{
    std::vector<QByteArrayView> out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const qsizetype start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            out.push_back(line.sliced(start, i - start));
    }
    return out;
}

std::optional<unsigned> hexNumber(QByteArrayView field)
{
    QByteArrayView digits = field;
    if (digits.startsWith("0x") || digits.startsWith("0X"))
        digits = digits.sliced(2);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const unsigned value = QByteArray(digits.data(), digits.size()).toUInt(&ok, 16);
    return ok ? std::optional<unsigned>(value) : std::nullopt;
}

bool isDottedIpv4(QByteArrayView field)
{
    if (field.size() > INET_ADDRSTRLEN)
        return false;
    char text[INET_ADDRSTRLEN + 1] = {};
    std::memcpy(text, field.data(), static_cast<size_t>(field.size()));
    in_addr address{};
    return ::inet_pton(AF_INET, text, &address) == 1;
}

// Hexadecimal octets separated by colons, as the kernel prints hardware addresses.
bool isHardwareAddress(QByteArrayView field)
{
    if (field.isEmpty() || field.size() > 3 * 32)
        return false;
    int digitsInOctet = 0;
    for (char c : field) {
        if (c == ':') {
            if (digitsInOctet == 0)
                return false;
            digitsInOctet = 0;
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex || ++digitsInOctet > 2)
            return false;
    }
    return digitsInOctet > 0;
}

} // namespace

bool ArpTable::Entry::isComplete() const
{
    return (flags & completeFlag) != 0 && !isZeroAddress(hardwareAddress);
}

bool ArpTable::isZeroAddress(const QString &hardwareAddress)
{
    for (QChar c : hardwareAddress) {
        if (c != QLatin1Char('0') && c != QLatin1Char(':'))
            return false;
    }
    return true;
}

std::vector<ArpTable::Entry> ArpTable::parse(QByteArrayView text)
{
    std::vector<Entry> entries;
    for (const QByteArrayView line : textLines(text)) {
        // IP address, HW type, Flags, HW address, Mask, Device. The mask column is "*" in
        // practice; the device is the last field.
        const std::vector<QByteArrayView> f = fields(line);
        if (f.size() < 6 || !isDottedIpv4(f[0]))
            continue; // the header, an empty or a malformed line
        const std::optional<unsigned> type = hexNumber(f[1]);
        const std::optional<unsigned> flags = hexNumber(f[2]);
        if (!type || !flags || !isHardwareAddress(f[3]))
            continue;
        Entry entry;
        entry.ipAddress = QString::fromLatin1(f[0]);
        entry.hardwareType = *type;
        entry.flags = *flags;
        entry.hardwareAddress = QString::fromLatin1(f[3]);
        entry.device = QString::fromUtf8(f[5]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::vector<ArpTable::Entry>> ArpTable::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A proc file reports no size; read to the end.
    return parse(file.readAll());
}

std::optional<std::vector<ArpTable::Entry>> ArpTable::read()
{
    // /proc/net follows the process's main thread; the thread's own namespace is what its sockets use.
    QFile threadView(QStringLiteral("/proc/thread-self/net/arp"));
    if (threadView.open(QIODevice::ReadOnly))
        return parse(threadView.readAll());
    return readFile(QStringLiteral("/proc/net/arp"));
}

std::optional<QString> ArpTable::hardwareAddress(const std::vector<Entry> &entries, const QString &ipAddress,
    const QString &device)
{
    std::optional<QString> found;
    for (const Entry &entry : entries) {
        if (entry.ipAddress != ipAddress || !entry.isComplete())
            continue;
        if (device.isEmpty() || entry.device == device)
            return entry.hardwareAddress;
        if (!found)
            found = entry.hardwareAddress;
    }
    return found;
}

std::optional<QString> ArpTable::hardwareAddress(const QString &ipAddress, const QString &device)
{
    const std::optional<std::vector<Entry>> entries = read();
    return entries ? hardwareAddress(*entries, ipAddress, device) : std::nullopt;
}

} // namespace tesmar
