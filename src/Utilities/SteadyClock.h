#pragma once

#include <chrono>

#include <QtGlobal>

namespace tesmar {

// Milliseconds of the clock no one sets (it runs on while the wall clock is set), for deadlines
// and waits.
inline qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace tesmar
