#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "Models/AppSettings.h"
#include "Models/ConnectionType.h"
#include "Models/NetworkEvent.h"
#include "Models/SpeedTestResult.h"

namespace tesmar {

// What the action service needs of the running application: its monitoring loop, its speed test,
// what it knows of the connection, its store and its windows. The application provides it over its
// state (AppStateActionHost); tests provide their own. Main thread only.
class ActionHost {
public:
    // What the network status is told from.
    struct ConnectionFacts {
        bool hasDefaultRoute = false;
        // The loop's verdict on its last sample: whether it reached the internet. Absent before
        // the first sample.
        std::optional<bool> lastCheckReachedInternet;
        std::optional<QString> ssid; // of the Wi-Fi network in use, when known
        // Whether the loop is running; while it is paused its last check tells nothing of now.
        bool monitoring = true;
        // The loop does not run because another Tesmar (another session's) monitors the history;
        // the computer it monitors, when that is another one (a home folder shared by two).
        bool monitoredElsewhere = false;
        QString monitoredOn;
        // The worst event under way (CurrentProblem::worstOngoing of the events the loop keeps):
        // a drop says the connection is lost whatever the last check reached.
        std::optional<NetworkEvent> problem;
        // The link the answer's words speak of.
        ConnectionType link = ConnectionType::unknown;
    };

    virtual ~ActionHost() = default;

    virtual bool isMonitoring() const = 0;
    // Pauses (false) or resumes (true) the monitoring loop.
    virtual void setMonitoring(bool enabled) = 0;
    // Another Tesmar (another session's) monitors the history: this one runs no loop to pause.
    virtual bool monitoredElsewhere() const { return false; }
    // The computer that one monitors when it is another computer; empty for this one.
    virtual QString monitoredOn() const { return {}; }

    // The application's own speed test: starts one unless one is running, and calls `done` once,
    // later, with the result of the test that runs (the one started here or the one that was
    // running). Nothing when no test can run.
    virtual void runSpeedTest(std::function<void(std::optional<SpeedTestResult>)> done) = 0;

    virtual ConnectionFacts connectionFacts() const = 0;
    // Calls `ready` once, on this thread, when connectionFacts() tell of this moment: when the loop
    // has completed a check since monitoring began here, or when no check is coming (paused,
    // another Tesmar monitors, no loop). Before the first check it waits for that check, at most
    // for as long as the check may take; several callers may wait at once. May call `ready` before
    // it returns. By default at once: a host without a loop has nothing to wait for.
    virtual void whenFirstCheckDone(std::function<void()> ready) { ready(); }
    // The kind of link in use as the path monitor last saw it (LinkWording::Link).
    virtual ConnectionType linkType() const = 0;
    // The kind of link an interface of this machine is: how stored events learn the link they
    // happened on (StoredEventLinks).
    virtual ConnectionType interfaceLink(const QString &interfaceName) const;

    // The store's file and the settings in force (for reports and event lists read on a worker).
    virtual QString databasePath() const = 0;
    virtual AppSettings settings() const = 0;

    // The desktop: bring the dashboard forward, show a file in the file manager, show a notification.
    virtual void openDashboard() = 0;
    virtual void revealFile(const QString &path) = 0;
    virtual void notify(const QString &identifier, const QString &title, const QString &body) = 0;
};

} // namespace tesmar
