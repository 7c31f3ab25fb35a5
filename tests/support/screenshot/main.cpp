// The real Tesmar with a hook that grabs its windows for review (scripts/screenshot).
#include "App/ApplicationMain.h"
#include "support/screenshot/ScreenshotHook.h"

int main(int argc, char **argv)
{
    std::unique_ptr<tesmar::ScreenshotHook> hook;
    tesmar::LaunchOptions launch;
    launch.alwaysBuildWindows = true;
    launch.started = [&hook](tesmar::TesmarApp &app) {
        hook = tesmar::ScreenshotHook::fromEnvironment(app);
        if (hook)
            hook->arm();
    };
    return tesmar::applicationMain(argc, argv, launch);
}
