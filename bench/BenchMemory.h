#pragma once

// Peak memory of one benchmark case: reset the process's high-water mark, run, read it back.

#include <fstream>
#include <string>

namespace tesmar::bench {

// Reads "VmHWM:" or "VmRSS:" from /proc/self/status, in MB; -1 when it cannot be read.
inline double statusMegabytes(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // kB
    }
    return -1;
}

// Resets VmHWM to the current resident size (/proc/self/clear_refs); false when that failed.
inline bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace tesmar::bench
