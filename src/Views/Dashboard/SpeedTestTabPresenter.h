#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Models/SpeedTestResult.h"
#include "Utilities/Date.h"

namespace tesmar {

// The speed-test tab's start card: its idle form (symbol, explanation, start button) or its
// running form (spinner and a line).
struct SpeedTestCardModel {
    QString title; // "Speed Test"
    bool running = false;
    QString runningText; // "Testing your connection..."
    QString idleIcon;    // "speedometer"
    QString idleText;    // "Measure your download and upload speeds"
    QString buttonText;  // "Start Speed Test"
    QString buttonIcon;  // "play.fill"
    bool operator==(const SpeedTestCardModel &) const = default;
};

// The card of the latest result: the two rates with latency and jitter, or why the test failed;
// a rate that is missing from a successful test with the reason it is.
struct LastSpeedTestModel {
    struct Figure {
        QString label; // "Latency", "Jitter"
        QString value; // "<1 ms", "8.4 ms", "23 ms"
        bool operator==(const Figure &) const = default;
    };

    QString title;    // "Last Test"
    QString timeText; // "Just now", "5m ago"
    bool success = false;
    QString downloadLabel; // "Download"
    QString downloadText;  // "94.3 Mbps", "1.3 Gbps", "—"
    QString uploadLabel;   // "Upload"
    QString uploadText;
    std::vector<Figure> figures; // only the present ones
    QString failureIcon;         // "exclamationmark.triangle"
    // A failed test: its own message, or "Test failed". A successful one: why its other rate is
    // missing ("Upload failed: ..."), empty when both were measured. Shown when not empty.
    QString failureText;
    bool operator==(const LastSpeedTestModel &) const = default;
};

class SpeedTestTabPresenter {
public:
    SpeedTestTabPresenter() = delete;

    static SpeedTestCardModel card(bool isSpeedTestRunning);
    static LastSpeedTestModel lastTest(const SpeedTestResult &result, Date now);
};

} // namespace tesmar
