#pragma once

#include <QByteArray>
#include <QString>

namespace tesmar {

// What the about page says of the machine.
namespace SystemInformation {

// The operating system's name as the distribution gives it: PRETTY_NAME of /etc/os-release (or
// /usr/lib/os-release), e.g. "Debian GNU/Linux 12 (bookworm)"; NAME and VERSION when there is no
// pretty name; "Linux" followed by the kernel release when there is no such file.
QString operatingSystemName();
// The same from the text of an os-release file; empty when it names nothing.
QString prettyNameFromOsRelease(const QByteArray &text);

// The processor architecture the kernel runs on, as it names it ("x86_64", "aarch64", ...).
QString cpuArchitecture();

} // namespace SystemInformation

} // namespace tesmar
