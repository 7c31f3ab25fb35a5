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
#include "Platform/HttpTransfer.h"
#include "Utilities/Date.h"

namespace tesmar {

// Measures latency, download rate and upload rate against a speed-test service: five concurrent
// GETs of a small trace page, one download from `speedTestDownloadURL` and one upload of
// 1,000,000 zero bytes to `speedTestUploadURL` (the URLs of the settings in force when the test
// starts, handed over with setSettings()), strictly one phase after another. Only http and https URLs are used; TLS is verified.
// The server named in the result is the download URL's host.
//
// A rate is the transfer's own: a download is timed from the first read that carried body bytes
// to the last (the bytes of that first read left out, since they travelled before it), an upload
// from the moment its bytes go onto the connection to the first byte of the answer, so neither
// the name lookup nor the TCP and TLS handshakes count as transfer time. A download answered with
// a status outside 200 to 299 is a failed download: an error page is not the file.
//
// A test always ends: the latency requests by their time-out, each transfer by its deadline and
// byte limit (Config). A transfer that reaches either bound ends there with the rate of what it
// moved so far, the way time-bounded speed tests measure: a download its bytes read up to the
// stop, an upload the bytes the server's TCP acknowledged. A slow link thus gets its true figure
// instead of none, and the upload runs after a download cut short. The test succeeds when either
// rate is there; a transfer that gave no rate says why in the error message ("Upload failed: the
// server refused the connection"), on a successful test too.
//
// Lives on the thread that owns it (the main thread in the app); completions come on that thread.
class SpeedTestService : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl latencyURL = defaultLatencyURL();
        int latencyTimeoutMs = 3000;   // each latency request, whole
        int transferTimeoutMs = 30000; // a transfer during which nothing moves for this long
        // Whatever a server or a link does (a byte now and then, a body without end, a slow line),
        // a transfer ends by its deadline and its byte limit, with the rate of what it moved.
        int downloadDeadlineMs = 120'000;
        int uploadDeadlineMs = 60'000;
        qint64 downloadMaxBytes = 250'000'000;  // ten times the default download
        qint64 uploadAnswerMaxBytes = 1'000'000; // what the server sends back
        // A latency request is bounded by its time-out and this many bytes of answer; one that
        // passes either is left out like any failed request.
        qint64 latencyAnswerMaxBytes = 64'000;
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
    // The settings in force from the next test on.
    void setSettings(const AppSettings &settings) { settings_ = settings; }
    const Config &config() const { return config_; }
    void setLatencyURL(const QUrl &url) { config_.latencyURL = url; }

    // The rate of a download: from the first read that carried body bytes to the last, or to the
    // moment it was stopped when it did not end by itself, the first read's bytes left out (they
    // travelled before it); a body that came in one read is timed from the request. Nothing for a
    // response without body bytes.
    static std::optional<double> downloadRate(const HttpTransfer::Response &response);
    // The rate of an upload of `bytes`: from the request going onto the connection to the first
    // byte of the answer. One stopped before any answer while its bytes were still on their way:
    // the bytes the server acknowledged, up to the stop.
    static std::optional<double> uploadRate(qint64 bytes, const HttpTransfer::Response &response);

    static QUrl defaultLatencyURL();
    // The URL of a transfer, or nothing when the text is not an absolute http or https URL.
    static std::optional<QUrl> transferURL(const QString &text);

    static constexpr double minimumInterval = 60.0;
    static constexpr int latencyRequestCount = 5;
    static constexpr qint64 uploadBytes = 1'000'000;

private:
    using LatencyCompletion = std::function<void(std::optional<double> latencyMs, std::optional<double> jitterMs)>;
    // A transfer's rate, or why it gave none ("the server refused the connection").
    struct Transfer {
        std::optional<double> mbps;
        QString failure;
    };
    using TransferCompletion = std::function<void(const Transfer &)>;

    void measureLatency(LatencyCompletion completion);
    void measureDownloadSpeed(const QString &url, TransferCompletion completion);
    void measureUploadSpeed(const QString &url, TransferCompletion completion);
    SpeedTestResult refusal(SpeedTestTrigger trigger, const QString &message) const;
    // Hands the finished test over from the event loop.
    void deliver(SpeedTestResult result, Completion completion);

    AppSettings settings_;
    Config config_;
    TimeProviding &clock_;
    bool isRunning_ = false;
    std::optional<Date> lastTestTime_;
};

} // namespace tesmar
