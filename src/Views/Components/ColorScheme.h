#pragma once

namespace tesmar {

// Light or dark appearance: which value of each catalogue colour is drawn.
enum class ColorScheme { light, dark };

} // namespace tesmar
