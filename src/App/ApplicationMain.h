#pragma once

#include <functional>

namespace tesmar {

class TesmarApp;

struct LaunchOptions {
    // Build the windows even on the offscreen platform (a tool that grabs them).
    bool alwaysBuildWindows = false;
    // Runs once the application has finished launching.
    std::function<void(TesmarApp &)> started;
};

// The whole life of the program: the Qt application, the shell, the monitoring loop and the event
// loop. Returns the exit code.
int applicationMain(int argc, char **argv, const LaunchOptions &launch = {});

} // namespace tesmar
