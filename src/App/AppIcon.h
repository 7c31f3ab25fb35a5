#pragma once

#include <QIcon>

namespace tesmar {

// Tesmar's application icon: "tesmar" from the icon theme (installed with the application), else
// the same design drawn here: a white waveform on a purple rounded square.
namespace AppIcon {

QIcon icon();
QIcon drawn();

} // namespace AppIcon

} // namespace tesmar
