#include "Actions/ActionService.h"

#include <cmath>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QPointer>

#include "Actions/ActionRegistry.h"
#include "Actions/ActionsAdaptor.h"
#include "Core/Protocols/TimeProviding.h"
#include "Insight/ReportGenerator.h"
#include "Insight/ServiceContainer.h"
#include "Insight/SmartTracerouteService.h"
#include "Models/LinkWording.h"
#include "Platform/BackgroundTask.h"
#include "Services/DatabaseService.h"
#include "Services/StoredEventLinks.h"
#include "Utilities/Cancellation.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

QString invalidArgs() { return QDBusError::errorString(QDBusError::InvalidArgs); }

QString titleOf(const QString &method)
{
    const ActionDefinition *action = ActionRegistry::find(method);
    return action ? action->title : method;
}

ActionService::Answer errorAnswer(const QString &method, const QString &name, const QString &message)
{
    ActionService::Answer answer;
    answer.errorName = name;
    answer.errorMessage = message;
    answer.notificationTitle = titleOf(method);
    answer.notificationBody = message;
    return answer;
}

ActionService::Answer textAnswer(const QString &method, const QString &text)
{
    ActionService::Answer answer;
    answer.value = text;
    answer.notificationTitle = titleOf(method);
    answer.notificationBody = text;
    return answer;
}

ActionService::Answer entityAnswer(const QVariantMap &entity)
{
    ActionService::Answer answer;
    answer.value = entity;
    answer.notificationTitle = entity.value(QStringLiteral("title")).toString();
    answer.notificationBody = entity.value(QStringLiteral("subtitle")).toString();
    return answer;
}

QString megabits(const std::optional<double> &mbps)
{
    if (!mbps || !std::isfinite(*mbps))
        return QStringLiteral("\u2014");
    return QString::number(*mbps, 'f', 1) + QStringLiteral(" Mbps");
}

void putFinite(QVariantMap &map, const QString &key, const std::optional<double> &value)
{
    if (value && std::isfinite(*value))
        map.insert(key, *value);
}

// The document an export-report action's type names: "Summary" (the default) is the story.
ReportType reportTypeNamed(const QString &reportType)
{
    const QStringList types = ActionRegistry::reportTypes();
    if (reportType == types.at(1))
        return ReportType::ispComplaint;
    if (reportType == types.at(2))
        return ReportType::itSupport;
    return ReportType::story;
}

} // namespace

ActionService::ActionService(ActionHost &host, std::shared_ptr<TracerouteProviding> tracerouteProvider, QObject *parent)
    : QObject(parent), host_(host)
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
    if (!tracerouteProvider)
        tracerouteProvider = ServiceContainer::shared().tracerouteProvider();
    tracerouteClock_ = ServiceContainer::shared().timeProvider();
    traceroute_ = std::make_unique<SmartTracerouteService>(tracerouteClock_, std::move(tracerouteProvider));
}

ActionService::~ActionService()
{
    // Nobody is left to answer: callers still waiting hear so now instead of at their time-out.
    for (auto &[id, call] : pending_)
        call.first.send(call.second.createErrorReply(QString::fromLatin1(failedError), QStringLiteral("Tesmar is quitting")));
    pending_.clear();
}

bool ActionService::registerOn(QDBusConnection bus, QObject *exported)
{
    if (exported) {
        new ActionsAdaptor(*this, bus, exported);
        return true;
    }
    auto *own = new QObject(this);
    new ActionsAdaptor(*this, bus, own);
    return bus.registerObject(QString::fromLatin1(objectPath), own, QDBusConnection::ExportAdaptors);
}

void ActionService::answer(const ActionCall &call, const QDBusMessage &message, QDBusConnection bus)
{
    const quint64 id = ++requestCounter_;
    pending_.emplace(id, std::make_pair(std::move(bus), message));
    QPointer<ActionService> self(this);
    perform(call, [self, id](const Answer &answer) {
        if (self)
            self->deliver(id, answer);
    });
}

void ActionService::deliver(quint64 request, const Answer &answer)
{
    const auto it = pending_.find(request);
    if (it == pending_.end())
        return;
    const auto [bus, message] = it->second;
    pending_.erase(it);
    if (!message.isReplyRequired()) {
        showWithoutCaller(answer);
        return;
    }
    if (!answer.errorName.isEmpty()) {
        bus.send(message.createErrorReply(answer.errorName, answer.errorMessage));
        return;
    }
    bus.send(answer.value.isValid() ? message.createReply(answer.value) : message.createReply());
}

void ActionService::runWithoutCaller(const ActionCall &call)
{
    QPointer<ActionService> self(this);
    perform(call, [self](const Answer &answer) {
        if (self)
            self->showWithoutCaller(answer);
    });
}

void ActionService::showWithoutCaller(const Answer &answer)
{
    if (answer.shown) {
        if (*answer.shown)
            return;
        *answer.shown = true;
    }
    if (!answer.notificationBody.isEmpty())
        host_.notify(QStringLiteral("tesmar-action"), answer.notificationTitle, answer.notificationBody);
    if (answer.revealPath)
        host_.revealFile(*answer.revealPath);
}

// --- the actions ---------------------------------------------------------------------------------

void ActionService::perform(const ActionCall &call, AnswerHandler done)
{
    if (const std::optional<QString> why = ActionRegistry::validate(call)) {
        BackgroundTask::deliverLater(this, [done, answer = errorAnswer(call.method, invalidArgs(), *why)] { done(answer); });
        return;
    }
    const QString &m = call.method;
    const auto later = [this, done](Answer answer) {
        BackgroundTask::deliverLater(this, [done, answer = std::move(answer)] { done(answer); });
    };
    if (m == QLatin1String(ActionRegistry::runSpeedTest)) {
        speedTest(std::move(done));
    } else if (m == QLatin1String(ActionRegistry::getNetworkStatus)) {
        // Told from the loop's checks, as soon as there is one: a route alone says nothing of a
        // router that does not answer.
        QPointer<ActionService> self(this);
        host_.whenFirstCheckDone([self, later] {
            if (self)
                later(entityAnswer(networkStatusEntity(self->host_.connectionFacts())));
        });
    } else if (m == QLatin1String(ActionRegistry::exportReport)) {
        exportReport(call.arguments.value(0).toString(), std::move(done));
    } else if ((m == QLatin1String(ActionRegistry::toggleMonitoring) || m == QLatin1String(ActionRegistry::setMonitoring))
        && host_.monitoredElsewhere()) {
        const QString computer = host_.monitoredOn();
        later(errorAnswer(m, QString::fromLatin1(failedError),
            computer.isEmpty()
                ? QStringLiteral("Another Tesmar of yours, in another session, is monitoring; pause or resume it there")
                : QStringLiteral("Another Tesmar of yours, on the computer \u201c%1\u201d, is monitoring; pause or resume it there")
                      .arg(computer)));
    } else if (m == QLatin1String(ActionRegistry::toggleMonitoring) || m == QLatin1String(ActionRegistry::setMonitoring)) {
        const bool wanted = m == QLatin1String(ActionRegistry::setMonitoring) ? call.arguments.value(0).toBool()
                                                                               : !host_.isMonitoring();
        host_.setMonitoring(wanted);
        const bool now = host_.isMonitoring();
        Answer answer;
        answer.value = now;
        answer.notificationTitle = titleOf(m);
        answer.notificationBody = now ? QStringLiteral("Network monitoring resumed") : QStringLiteral("Network monitoring paused");
        later(answer);
    } else if (m == QLatin1String(ActionRegistry::openDashboard)) {
        host_.openDashboard();
        later(Answer{});
    } else if (m == QLatin1String(ActionRegistry::runTraceroute)) {
        traceroute(call.arguments.value(0).toString(), std::move(done));
    } else if (m == QLatin1String(ActionRegistry::getRecentEvents)) {
        recentEvents(call.arguments.value(0).toInt(), std::move(done));
    }
}

void ActionService::speedTest(AnswerHandler done)
{
    host_.runSpeedTest([done](std::optional<SpeedTestResult> result) { done(entityAnswer(speedTestEntity(result))); });
}

void ActionService::exportReport(const QString &reportType, AnswerHandler done)
{
    const QString method = QString::fromLatin1(ActionRegistry::exportReport);
    if (report_) {
        if (report_->type == reportType) {
            report_->waiting.push_back(std::move(done));
            return;
        }
        Answer busy = errorAnswer(method, QString::fromLatin1(busyError),
            QStringLiteral("The %1 report is being written; ask again when it is done").arg(report_->type));
        BackgroundTask::deliverLater(this, [done, busy] { done(busy); });
        return;
    }
    report_ = RunningReport{reportType, {std::move(done)}};

    const std::shared_ptr<TimeProviding> clock = ServiceContainer::shared().timeProvider();
    const AppSettings settings = host_.settings();
    const QString path = host_.databasePath();
    // The store is read on a worker over a connection of its own; the clock is held meanwhile.
    // Quitting stops the reading, and a report not yet written is not written.
    BackgroundTask::run(
        this,
        [clock, settings, path, reportType]() -> std::optional<QString> {
            const Cancellation &quitting = Cancellation::applicationQuit();
            DatabaseService store(path, *clock);
            store.setCancellation(quitting);
            if (!store.initialize())
                return std::nullopt;
            const ReportGenerator generator(*clock, settings);
            // Its events in the words of the link each happened on, as this machine knows its
            // interfaces (read from the system: this runs on a worker).
            const std::optional<Report> report
                = generator.generateFromStore(reportTypeNamed(reportType), store, {}, StoredEventLinks::systemLink);
            if (!report || quitting.isCancelled())
                return std::nullopt;
            return generator.exportReportToFile(*report);
        },
        [this, method](std::optional<QString> written) {
            Answer answer;
            if (!written) {
                // An error, not a text: a script takes the answer of this method for a file's path.
                answer = errorAnswer(method, QString::fromLatin1(failedError), QStringLiteral("Failed to generate report"));
            } else {
                answer = textAnswer(method, *written);
                answer.revealPath = *written;
            }
            // Every call that waited for this report hears the same, and it is shown once.
            answer.shown = std::make_shared<bool>(false);
            std::vector<AnswerHandler> waiting = std::move(report_->waiting);
            report_.reset();
            for (const AnswerHandler &handler : waiting)
                handler(answer);
        });
}

void ActionService::recentEvents(int count, AnswerHandler done)
{
    const QString method = QString::fromLatin1(ActionRegistry::getRecentEvents);
    const std::shared_ptr<TimeProviding> clock = ServiceContainer::shared().timeProvider();
    const QString path = host_.databasePath();
    struct Stored {
        std::vector<NetworkEvent> events;
        std::map<QUuid, QString> interfaces; // the interface each event's samples went over
    };
    BackgroundTask::run(
        this,
        [clock, path, count]() -> std::optional<Stored> {
            DatabaseService store(path, *clock);
            if (!store.initialize())
                return std::nullopt;
            Stored stored;
            stored.events = store.loadRecentEvents(count);
            for (const NetworkEvent &event : stored.events) {
                if (auto name = StoredEventLinks::interfaceOf(store, event))
                    stored.interfaces.emplace(event.id, std::move(*name));
            }
            return stored;
        },
        [this, done, method](std::optional<Stored> stored) {
            if (!stored) {
                done(errorAnswer(method, QString::fromLatin1(failedError), QStringLiteral("The event history could not be read")));
                return;
            }
            // The link each event happened on, as this machine knows the interfaces its samples
            // went over.
            EventLinks links;
            StoredEventLinks finder([this](const QString &name) { return host_.interfaceLink(name); });
            for (const auto &[id, name] : stored->interfaces)
                links.set(id, finder.ofInterface(name));
            done(textAnswer(method, recentEventsText(stored->events, links)));
        });
}

void ActionService::traceroute(const QString &destination, AnswerHandler done)
{
    const QString method = QString::fromLatin1(ActionRegistry::runTraceroute);
    // The service is this one's: its completions never come after this is gone.
    traceroute_->traceroute(destination, [this, done, destination, method](const SmartTracerouteResult &answer) {
        done(textAnswer(method, tracerouteText(destination, answer, answer.wasRateLimited ? tracerouteWait() : TracerouteWait{})));
    });
}

ActionService::TracerouteWait ActionService::tracerouteWait() const
{
    TracerouteWait wait{};
    wait.running = traceroute_->isRunning();
    if (const std::optional<Date> &last = traceroute_->lastTracerouteTime()) {
        const double left = traceroute_->config.minIntervalBetweenTraceroutes - secondsBetween(*last, tracerouteClock_->now());
        wait.seconds = left > 0 ? static_cast<int>(std::ceil(left)) : 0;
    }
    return wait;
}

// --- texts and entities --------------------------------------------------------------------------

QVariantMap ActionService::speedTestEntity(const std::optional<SpeedTestResult> &result)
{
    QVariantMap entity;
    entity.insert(QStringLiteral("id"), uuidText(newUuid()));
    const bool success = result && result->success;
    if (result) {
        putFinite(entity, QStringLiteral("downloadSpeed"), result->downloadSpeedMbps);
        putFinite(entity, QStringLiteral("uploadSpeed"), result->uploadSpeedMbps);
        putFinite(entity, QStringLiteral("latency"), result->latencyMs);
    }
    entity.insert(QStringLiteral("success"), success);
    QString subtitle;
    if (success) {
        entity.insert(QStringLiteral("title"), QStringLiteral("Speed Test Complete"));
        subtitle = QStringLiteral("\u2193 ") + megabits(result->downloadSpeedMbps) + QStringLiteral("  \u2191 ")
            + megabits(result->uploadSpeedMbps);
    } else {
        entity.insert(QStringLiteral("title"), QStringLiteral("Speed Test Failed"));
        subtitle = QStringLiteral("Unable to complete speed test");
    }
    // Why the test failed, or why one of its rates is missing, on a line of its own.
    const QString reason = result ? result->errorMessage.value_or(QString()).trimmed() : QString();
    if (!reason.isEmpty()) {
        entity.insert(QStringLiteral("errorMessage"), reason);
        subtitle += QLatin1Char('\n') + reason;
    }
    entity.insert(QStringLiteral("subtitle"), subtitle);
    return entity;
}

QString ActionService::connectedOver(const std::optional<QString> &ssid, ConnectionType link)
{
    // The Wi-Fi network by its name; without one, the link by its kind ("Unknown" would read as a
    // host nobody knows).
    if (ssid && !ssid->isEmpty())
        return QStringLiteral("Connected to ") + *ssid;
    switch (link) {
    case ConnectionType::wifi:
    case ConnectionType::wired:
        return QStringLiteral("Connected over ") + text(link);
    case ConnectionType::cellular:
        return QStringLiteral("Connected over a cellular network");
    case ConnectionType::unknown:
        break;
    }
    return QStringLiteral("Connected to a network");
}

QVariantMap ActionService::networkStatusEntity(const ActionHost::ConnectionFacts &facts)
{
    // Connected: a default route, the loop's last check (when there was one) reached the internet,
    // and no drop is under way (a drop of HTTP or DNS alone leaves the probes answering). While
    // monitoring is paused that check and those events are of an earlier moment, and while another
    // session's Tesmar monitors they are that one's: the route alone tells, and the answer says why.
    const std::optional<NetworkEvent> drop
        = facts.monitoring && facts.problem && isDrop(facts.problem->eventType) ? facts.problem : std::nullopt;
    const bool connected
        = facts.hasDefaultRoute && (!facts.monitoring || (facts.lastCheckReachedInternet.value_or(true) && !drop));
    QVariantMap entity;
    entity.insert(QStringLiteral("id"), uuidText(newUuid()));
    entity.insert(QStringLiteral("isConnected"), connected);
    entity.insert(QStringLiteral("isMonitoring"), facts.monitoring);
    if (facts.ssid && !facts.ssid->isEmpty())
        entity.insert(QStringLiteral("ssid"), *facts.ssid);
    const QString status = connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
    entity.insert(QStringLiteral("status"), status);
    entity.insert(QStringLiteral("title"), facts.monitoring ? status
            : facts.monitoredElsewhere && !facts.monitoredOn.isEmpty() ? QStringLiteral("Monitoring on Another Computer")
            : facts.monitoredElsewhere                                 ? QStringLiteral("Monitoring in Another Session")
                                                                       : QStringLiteral("Monitoring Paused"));
    // Without a route there is no connection to speak of; with one, the drop under way says what
    // is lost, in the words of the link.
    QString subtitle;
    if (connected)
        subtitle = connectedOver(facts.ssid, facts.link);
    else if (drop && facts.hasDefaultRoute)
        subtitle = LinkWording::eventTitle(drop->eventType, facts.link) + QStringLiteral(": ")
            + LinkWording::eventDetails(*drop, facts.link);
    else
        subtitle = QStringLiteral("No connection");
    entity.insert(QStringLiteral("subtitle"), subtitle);
    return entity;
}

QString ActionService::tracerouteText(const QString &destination, const SmartTracerouteResult &answer, const TracerouteWait &wait)
{
    if (answer.wasRateLimited) {
        QString text = QString::fromLatin1(tracerouteRateLimited);
        if (wait.running && wait.seconds > 0)
            text += QStringLiteral(" One is running now: try again when it has ended, in %1 s at the earliest.").arg(wait.seconds);
        else if (wait.running)
            text += QStringLiteral(" One is running now: try again when it has ended.");
        else if (wait.seconds > 0)
            text += QStringLiteral(" Try again in %1 s.").arg(wait.seconds);
        return text;
    }
    const QString failed = QString::fromLatin1(tracerouteFailed);
    if (!answer.result)
        return failed;
    if (answer.result->error && answer.result->hops.empty())
        return failed + QStringLiteral(": ") + *answer.result->error;
    QString text = QStringLiteral("Traceroute to ") + destination + QStringLiteral(":\n");
    for (const TracerouteHop &hop : answer.result->hops) {
        if (hop.isTimeout) {
            text += QString::number(hop.hopNumber) + QStringLiteral(". * * * (timeout)\n");
            continue;
        }
        const QString latency = hop.latencyMs && std::isfinite(*hop.latencyMs)
            ? QString::number(*hop.latencyMs, 'f', 1) + QStringLiteral(" ms")
            : QStringLiteral("N/A");
        text += QString::number(hop.hopNumber) + QStringLiteral(". ") + hop.address.value_or(QStringLiteral("unknown"))
            + QStringLiteral(" - ") + latency + QLatin1Char('\n');
    }
    return text;
}

bool ActionService::isFailedTraceroute(const QString &answer)
{
    return answer.startsWith(QLatin1String(tracerouteRateLimited)) || answer.startsWith(QLatin1String(tracerouteFailed));
}

QString ActionService::recentEventsText(const std::vector<NetworkEvent> &events, const EventLinks &links)
{
    if (events.empty())
        return QStringLiteral("No recent network events. Your network has been stable!");
    QString text = QStringLiteral("Recent Network Events:\n\n");
    for (const NetworkEvent &event : events) {
        // The type and the cause in the words of the link the event happened on: a drop of the
        // router on a wired link is a local network drop, its cause the local network.
        const ConnectionType link = links.of(event);
        text += QStringLiteral("\u2022 ") + LinkWording::eventTitle(event.eventType, link) + QStringLiteral(" at ")
            + DateFormatters::readable(event.startTime) + QLatin1Char('\n');
        text += QStringLiteral("  Duration: ") + event.durationString() + QLatin1Char('\n');
        text += QStringLiteral("  Cause: ") + LinkWording::causeText(event.likelyCause, link) + QStringLiteral("\n\n");
    }
    return text;
}

QList<QVariantMap> ActionService::actionList()
{
    QList<QVariantMap> list;
    for (const ActionDefinition &action : ActionRegistry::actions()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("method"), action.method);
        entry.insert(QStringLiteral("title"), action.title);
        entry.insert(QStringLiteral("result"), action.resultSignature);
        entry.insert(QStringLiteral("opensApplication"), action.opensApplication);
        QList<QVariantMap> parameters;
        for (const ActionDefinition::Parameter &p : action.parameters) {
            QVariantMap parameter;
            parameter.insert(QStringLiteral("name"), p.name);
            parameter.insert(QStringLiteral("title"), p.title);
            parameter.insert(QStringLiteral("type"), p.signature);
            if (p.defaultValue)
                parameter.insert(QStringLiteral("default"), *p.defaultValue);
            if (!p.allowedValues.isEmpty())
                parameter.insert(QStringLiteral("values"), p.allowedValues);
            if (p.minimum)
                parameter.insert(QStringLiteral("minimum"), *p.minimum);
            if (p.maximum)
                parameter.insert(QStringLiteral("maximum"), *p.maximum);
            if (!p.methodWhenSet.isEmpty())
                parameter.insert(QStringLiteral("method"), p.methodWhenSet);
            parameters.append(parameter);
        }
        entry.insert(QStringLiteral("parameters"), QVariant::fromValue(parameters));
        if (action.hasShortcut()) {
            entry.insert(QStringLiteral("shortTitle"), action.shortTitle);
            entry.insert(QStringLiteral("systemImage"), action.systemImageName);
            QList<QVariantMap> phrases;
            for (const ActionDefinition::Phrase &ph : action.phrases) {
                QVariantMap phrase;
                phrase.insert(QStringLiteral("text"), ph.text);
                phrase.insert(QStringLiteral("method"), ph.call.method);
                phrase.insert(QStringLiteral("arguments"), ph.call.arguments);
                phrases.append(phrase);
            }
            entry.insert(QStringLiteral("phrases"), QVariant::fromValue(phrases));
        }
        list.append(entry);
    }
    return list;
}

} // namespace tesmar
