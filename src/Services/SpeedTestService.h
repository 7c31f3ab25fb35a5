#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/AppSettings.h"
#include "Models/SpeedTestResult.h"
#include "Models/SpeedTestTrigger.h"
#include "Utilities/Date.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tesmar {

// Measures latency, download rate and upload rate against a speed-test service: five concurrent
// GETs of a small trace page, one download from `speedTestDownloadURL` and one upload of
// 1,000,000 zero bytes to `speedTestUploadURL` (the URLs are read from the saved settings at each
// test), strictly one phase after another. Only http and https URLs are used; TLS is verified.
//
// Lives on the thread that owns it (the main thread in the app); completions come on that thread.
class SpeedTestService : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl latencyURL = defaultLatencyURL();
        int latencyTimeoutMs = 3000;
        int transferTimeoutMs = 30000;
    };

    using Completion = std::function<void(const SpeedTestResult &)>;

    explicit SpeedTestService(AppSettings settings, TimeProviding &clock = SystemTimeProvider::shared(),
        QObject *parent = nullptr);
    SpeedTestService(AppSettings settings, Config config, TimeProviding &clock = SystemTimeProvider::shared(),
        QObject *parent = nullptr);
    ~SpeedTestService() override;

    // Starts a test, or refuses it (already running; a non-manual trigger within 60 s of the last
    // accepted start). `completion` is called exactly once: at once for a refusal, later for a test.
    // It is not called if this object is destroyed while the test runs.
    void runTest(SpeedTestTrigger trigger, Completion completion);

    bool isRunning() const { return isRunning_; }
    std::optional<Date> lastTestTime() const { return lastTestTime_; }
    const AppSettings &settings() const { return settings_; }
    const Config &config() const { return config_; }
    void setLatencyURL(const QUrl &url) { config_.latencyURL = url; }

    static QUrl defaultLatencyURL();
    // The URL of a transfer, or nothing when the text is not an absolute http or https URL.
    static std::optional<QUrl> transferURL(const QString &text);

    static constexpr double minimumInterval = 60.0;
    static constexpr int latencyRequestCount = 5;
    static constexpr qint64 uploadBytes = 1'000'000;

private:
    using LatencyCompletion = std::function<void(std::optional<double> latencyMs, std::optional<double> jitterMs)>;
    using RateCompletion = std::function<void(std::optional<double> mbps)>;

    void measureLatency(LatencyCompletion completion);
    void measureDownloadSpeed(const QString &url, RateCompletion completion);
    void measureUploadSpeed(const QString &url, RateCompletion completion);
    SpeedTestResult refusal(SpeedTestTrigger trigger, const QString &message) const;

    AppSettings settings_;
    Config config_;
    TimeProviding &clock_;
    QNetworkAccessManager *network_;
    bool isRunning_ = false;
    std::optional<Date> lastTestTime_;
};

} // namespace tesmar
