#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "Actions/ActionCall.h"
#include "Actions/ActionHost.h"
#include "Insight/SmartTracerouteResult.h"
#include "Models/ConnectionType.h"
#include "Models/EventLinks.h"
#include "Models/NetworkEvent.h"
#include "Models/SpeedTestResult.h"

namespace tesmar {

class SmartTracerouteService;
class TimeProviding;
class TracerouteProviding;

// Tesmar's actions on the session bus: interface org.tesmar.Tesmar.Actions1 of the object
// /org/tesmar/Tesmar under the name org.tesmar.Tesmar. One method per action:
//
//   RunSpeedTest() -> a{sv}            the application's own speed test (at most one at a time:
//                                      a call while a test runs waits for that test)
//   GetNetworkStatus() -> a{sv}        connected = a default route, a last check that reached
//                                      the internet and no drop under way (the subtitle names the
//                                      drop in the link's words); isMonitoring false and the title
//                                      "Monitoring Paused" while the loop is paused (the route
//                                      alone tells then). Asked before the loop has completed a
//                                      check, it waits for the first (at most that check's
//                                      time-out; without it the route alone tells)
//   ExportReport(s reportType) -> s    "Summary", "ISP Complaint" or "IT Support" from the store,
//                                      written to the private export folder: the file's path (one
//                                      report at a time: a call for the report being written
//                                      shares its answer, a call for another is refused as busy)
//   ToggleMonitoring() -> b            pauses or resumes the monitoring loop: the state that holds
//   SetMonitoring(b enable) -> b       the same, to a given state
//   OpenDashboard()                    brings the dashboard forward
//   RunTraceroute(s destination) -> s  at most one a minute; the path as text. A trace refused
//                                      by that limit, or that probed nothing, answers a text
//                                      that says so (and how long to wait), never an error
//   GetRecentEvents(i count) -> s      the newest 1 to 100 stored events as text: the type and the
//                                      likely cause in the words of the link each happened on
//   ListActions() -> aa{sv}            every action: title, parameters, defaults, phrases
//
// Entities are dictionaries of their fields plus "title" and "subtitle" (their display); a value
// that is absent is left out. A speed test that failed, or gave only one of its rates, also carries
// its "errorMessage" (which transfer failed and why), which its subtitle shows on a second line.
// Long actions answer with a delayed reply. Arguments are checked first: a wrong one gets
// org.freedesktop.DBus.Error.InvalidArgs with the reason; a failure that is not the caller's (the
// store cannot be read) gets org.tesmar.Tesmar.Error.Failed.
//
// A call that wants no reply, like an action another launch hands over (runWithoutCaller), has its
// answer shown as a notification, and a report it wrote is shown in the file manager: once per
// report, however many calls shared it.
//
// When Tesmar quits, a report being written stops (Cancellation::applicationQuit) and leaves no
// file behind.
//
// Main thread. Keeps one smart traceroute for its life, so the rate limit and the path memory hold
// across calls.
class ActionService : public QObject {
    Q_OBJECT
public:
    // A finished action: its value, or an error; and how it reads as a notification.
    struct Answer {
        QVariant value;           // QVariantMap, QString, bool, or nothing
        QString errorName;        // empty when it succeeded
        QString errorMessage;
        QString notificationTitle;
        QString notificationBody; // empty: no notification
        std::optional<QString> revealPath;
        // Answers shared by several calls (one report) are shown once: the first shows, and marks.
        std::shared_ptr<bool> shown;
    };
    using AnswerHandler = std::function<void(const Answer &)>;

    // `tracerouteProvider` absent: the service container's, else the system's path tracer.
    explicit ActionService(ActionHost &host, std::shared_ptr<TracerouteProviding> tracerouteProvider = nullptr,
        QObject *parent = nullptr);
    ~ActionService() override;

    // Exports the interface on `bus`: attached to `exported` when given (the object another part of
    // the application exports at objectPath), else on an object of its own registered there. The
    // name is owned by whoever starts the application. False when the path is taken.
    bool registerOn(QDBusConnection bus, QObject *exported = nullptr);

    // Takes a call of the interface over: `message` has been marked for a delayed reply, which is
    // sent on `bus` when the action is done (or, when the caller wants none, the answer becomes a
    // notification). Until then the caller waits; callers still waiting when the service goes get
    // an error at once.
    void answer(const ActionCall &call, const QDBusMessage &message, QDBusConnection bus);

    // Runs a call as if from the launcher: no caller waits, the answer becomes a notification.
    void runWithoutCaller(const ActionCall &call);

    // Runs a call and hands its answer to `done` (later, on this thread; an OpenDashboard or a
    // ListActions at once is still later).
    void perform(const ActionCall &call, AnswerHandler done);

    SmartTracerouteService &smartTraceroute() { return *traceroute_; }

    // --- texts and entities ----------------------------------------------------------------------

    static QVariantMap speedTestEntity(const std::optional<SpeedTestResult> &result);
    static QVariantMap networkStatusEntity(const ActionHost::ConnectionFacts &facts);
    // A connection's subtitle: "Connected to Home" for a Wi-Fi network of that name; without a
    // name, the kind of link: "Connected over Ethernet", "Connected over Wi-Fi", "Connected to a
    // network" when the kind is not known.
    static QString connectedOver(const std::optional<QString> &ssid, ConnectionType link);
    // A trace the rate limit refused: how long until the next may start (0: now, or unknown), and
    // whether one runs now.
    struct TracerouteWait {
        int seconds;
        bool running;
    };
    static QString tracerouteText(const QString &destination, const SmartTracerouteResult &answer, const TracerouteWait &wait = {});
    // Whether a traceroute's answer says it traced nothing: refused by the rate limit, or failed.
    // Such answers begin with tracerouteRateLimited or tracerouteFailed; a trace's with "Traceroute to ".
    static bool isFailedTraceroute(const QString &answer);
    static QString recentEventsText(const std::vector<NetworkEvent> &events, const EventLinks &links);
    static QList<QVariantMap> actionList();

    static constexpr const char *serviceName = "org.tesmar.Tesmar";
    static constexpr const char *objectPath = "/org/tesmar/Tesmar";
    static constexpr const char *interfaceName = "org.tesmar.Tesmar.Actions1";
    static constexpr const char *failedError = "org.tesmar.Tesmar.Error.Failed";
    static constexpr const char *busyError = "org.tesmar.Tesmar.Error.Busy";
    static constexpr const char *tracerouteRateLimited = "Rate limited. Please wait before running another traceroute.";
    static constexpr const char *tracerouteFailed = "Traceroute failed";

private:
    void deliver(quint64 request, const Answer &answer);
    void showWithoutCaller(const Answer &answer);

    void exportReport(const QString &reportType, AnswerHandler done);
    void recentEvents(int count, AnswerHandler done);
    void traceroute(const QString &destination, AnswerHandler done);
    TracerouteWait tracerouteWait() const;
    void speedTest(AnswerHandler done);

    ActionHost &host_;
    std::shared_ptr<TimeProviding> tracerouteClock_;
    std::unique_ptr<SmartTracerouteService> traceroute_;
    quint64 requestCounter_ = 0;
    // Calls waiting for their delayed reply, answered with an error if the service goes first.
    std::map<quint64, std::pair<QDBusConnection, QDBusMessage>> pending_;
    // The report being written, and every call waiting for it.
    struct RunningReport {
        QString type;
        std::vector<AnswerHandler> waiting;
    };
    std::optional<RunningReport> report_;
};

} // namespace tesmar
