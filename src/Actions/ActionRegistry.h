#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariantList>

#include "Actions/ActionCall.h"
#include "Actions/ActionDefinition.h"

namespace tesmar {

// Tesmar's actions: run a speed test, tell the network status, export a report, pause or resume
// monitoring, open the dashboard, trace a route and list recent events. Constant data, and the rules
// that check a call's arguments before it runs.
namespace ActionRegistry {

inline constexpr const char *applicationName = "Tesmar";

// The action service's methods.
inline constexpr const char *runSpeedTest = "RunSpeedTest";
inline constexpr const char *getNetworkStatus = "GetNetworkStatus";
inline constexpr const char *exportReport = "ExportReport";
inline constexpr const char *toggleMonitoring = "ToggleMonitoring";
inline constexpr const char *setMonitoring = "SetMonitoring";
inline constexpr const char *openDashboard = "OpenDashboard";
inline constexpr const char *runTraceroute = "RunTraceroute";
inline constexpr const char *getRecentEvents = "GetRecentEvents";
inline constexpr const char *listActions = "ListActions";

// The seven actions; the five with shortcuts first, in the order the shortcuts are offered.
const std::vector<ActionDefinition> &actions();
// The action whose method (or whose parameter's own method) is `method`; null when none.
const ActionDefinition *find(const QString &method);

// The report types ExportReport takes: "Summary", "ISP Complaint", "IT Support".
QStringList reportTypes();
// What a phrase's parameter values become as a call; what a launcher's command line becomes.
// `arguments` are texts ("ISP Complaint", "false", "10"); a method that takes an argument uses its
// default when none is given. Nothing, with `error` set, when the method or an argument is wrong.
std::optional<ActionCall> callFromText(const QString &method, const QStringList &arguments, QString *error);

// Every method that runs an action (SetMonitoring included, ListActions not): the names another
// launch or the desktop may hand over.
QStringList methods();
// The same as callFromText for the values another launch or the desktop hands over with a method:
// texts, whole numbers or Booleans, each read as its text.
std::optional<ActionCall> callFromValues(const QString &method, const QVariantList &values, QString *error);

// Why `call` cannot run (its arguments out of range or of the wrong kind), or nothing when it can.
std::optional<QString> validate(const ActionCall &call);

// A numeric IPv4 or IPv6 address, or a host name: labels of letters, digits and hyphens (not at a
// label's ends), at most 63 characters each and 253 in all; international names in their ASCII form.
// An address must also be one a path can be traced to: not unspecified, multicast or the broadcast
// address, and usable by this system as written (an interface part, as in "fe80::1%eth0", only on
// a link-local address and naming an interface that exists).
bool isValidDestination(const QString &destination);
// Why a destination is refused (the text of the error), or nothing when it is fine.
std::optional<QString> destinationProblem(const QString &destination);

inline constexpr int minimumEventCount = 1;
inline constexpr int maximumEventCount = 100;
inline constexpr int defaultEventCount = 5;

} // namespace ActionRegistry

} // namespace tesmar
