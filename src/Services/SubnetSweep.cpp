#include "Services/SubnetSweep.h"

#include <net/if.h>

#include <algorithm>
#include <set>

#include <QTextStream>

namespace tesmar {

namespace {

// A host's deadline may be the very timer whose signal is running: stop it, delete it later.
void discard(QTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

} // namespace

std::vector<quint16> SubnetSweep::defaultTcpPorts()
{
    return {80, 443, 22, 445, 548, 3389, 5000, 8080, 62078, 8443, 9100, 515, 631, 1883, 5353};
}

SubnetSweep::SubnetSweep(QObject *parent) : SubnetSweep(Config{}, parent) {}

SubnetSweep::SubnetSweep(Config config, QObject *parent)
    : SubnetSweeping(parent), config_(std::move(config)), prober_(new UdpProber(this))
{
    config_.maxHostsInFlight = std::max(1, config_.maxHostsInFlight);
    pollTimer_.setInterval(config_.tablePollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        readTable();
        pump();
        checkFinished();
    });
    windowTimer_.setSingleShot(true);
    connect(&windowTimer_, &QTimer::timeout, this, [this] { endNeighbourWindow(); });
    verifyTimer_.setSingleShot(true);
    connect(&verifyTimer_, &QTimer::timeout, this, [this] { endVerification(); });
    connect(prober_, &UdpProber::answered, this, &SubnetSweep::onUdpAnswer);
}

SubnetSweep::~SubnetSweep() = default;

void SubnetSweep::start(const SweepPlan &plan, Callbacks callbacks)
{
    if (started_)
        return;
    started_ = true;
    plan_ = plan;
    callbacks_ = std::move(callbacks);
    QTimer::singleShot(0, this, [this] { begin(); });
}

void SubnetSweep::cancel()
{
    cancelled_ = true;
    pollTimer_.stop();
    windowTimer_.stop();
    verifyTimer_.stop();
    windowOpen_ = false;
    queue_.clear();
    // Hosts waiting for the kernel's check are not being probed: they end unreported.
    for (auto &[address, host] : hosts_) {
        if (host.stage == Stage::verifying)
            host.stage = Stage::done;
    }
    verifying_ = 0;
    if (started_)
        QTimer::singleShot(0, this, [this] { checkFinished(); });
}

void SubnetSweep::begin()
{
    if (cancelled_) {
        checkFinished();
        return;
    }
    table_ = NeighbourTable::read();
    // Without a readable table the kernel's resolution cannot be watched: probe every address.
    gated_ = plan_.resolvesNeighbours && table_.has_value();
    if (!plan_.interfaceName.isEmpty())
        interfaceIndex_ = static_cast<int>(::if_nametoindex(plan_.interfaceName.toUtf8().constData()));

    for (const QString &address : plan_.addresses)
        hosts_[address].address = address;

    bool anyWaiting = false;
    for (const QString &address : plan_.addresses) {
        if (cancelled_)
            break;
        Host &host = hosts_[address];
        if (callbacks_.isKnown && callbacks_.isKnown(address)) {
            finishHost(host, false);
            continue;
        }
        if (!gated_) {
            enqueue(host);
            continue;
        }
        // The datagram makes the kernel resolve an unknown neighbour, and check a stale one.
        send(address, config_.triggerPort);
        const NeighbourTable::Entry *entry = table_->find(address, interfaceIndex_);
        if (entry && entry->hasCachedAddress()) {
            // Seen before, perhaps long ago: its probes, or the kernel's check, must show it is there.
            host.cachedEntry = true;
            host.macAddress = entry->hardwareAddress;
            enqueue(host);
            continue;
        }
        anyWaiting = true;
    }
    if (gated_ && plan_.gatewayIP) {
        const NeighbourTable::Entry *gateway = table_->find(*plan_.gatewayIP, interfaceIndex_);
        if (!gateway || !gateway->isReachable())
            send(*plan_.gatewayIP, config_.triggerPort);
    }

    if (gated_ && !cancelled_) {
        pollTimer_.start();
        if (anyWaiting) {
            windowOpen_ = true;
            windowTimer_.start(config_.neighbourWindow);
        }
        verifyTimer_.start(config_.staleNeighbourWindow);
    }
    pump();
    checkFinished();
}

void SubnetSweep::readTable()
{
    if (!gated_)
        return;
    std::optional<NeighbourTable> table = NeighbourTable::read();
    if (!table)
        return;
    table_ = std::move(table);
    // One pass over the table (a few hundred entries at most), then the hosts it does not name.
    std::set<QString> named;
    for (const NeighbourTable::Entry &entry : table_->entries) {
        if (interfaceIndex_ != 0 && entry.interfaceIndex != interfaceIndex_)
            continue;
        const auto it = hosts_.find(entry.ipAddress);
        if (it == hosts_.end() || !named.insert(entry.ipAddress).second)
            continue;
        checkNeighbour(it->second, &entry);
    }
    for (auto &[address, host] : hosts_) {
        if (host.stage == Stage::verifying && !named.count(address))
            checkNeighbour(host, nullptr);
    }
}

void SubnetSweep::checkNeighbour(Host &host, const NeighbourTable::Entry *entry)
{
    if (host.stage == Stage::done)
        return;
    if (entry && entry->isReachable()) {
        // Reachable after the sweep sent to it: the kernel heard from it recently.
        host.macAddress = entry->hardwareAddress;
        host.evidence = true;
        if (host.stage == Stage::waiting && windowOpen_) {
            enqueue(host);
        } else if (host.stage == Stage::verifying) {
            --verifying_;
            finishHost(host, true);
        }
        return;
    }
    if (host.stage == Stage::verifying
        && (!entry || (entry->state & (NeighbourTable::failed | NeighbourTable::incomplete)))) {
        // The kernel asked and nobody answered.
        --verifying_;
        finishHost(host, true);
    }
}

void SubnetSweep::endVerification()
{
    readTable();
    for (auto &[address, host] : hosts_) {
        if (host.stage == Stage::verifying) {
            --verifying_;
            finishHost(host, true);
        }
    }
    pump();
    checkFinished();
}

void SubnetSweep::enqueue(Host &host)
{
    if (host.stage != Stage::waiting || cancelled_)
        return;
    host.stage = Stage::queued;
    queue_.push_back(host.address);
}

void SubnetSweep::pump()
{
    while (!cancelled_ && inFlight_ < config_.maxHostsInFlight && !queue_.empty()) {
        const QString address = queue_.front();
        queue_.pop_front();
        Host &host = hosts_[address];
        if (callbacks_.isKnown && callbacks_.isKnown(address)) {
            finishHost(host, false);
            continue;
        }
        startProbing(host);
    }
}

void SubnetSweep::startProbing(Host &host)
{
    const NameResolver::Answer numeric = NameResolver::numeric(host.address);
    host.stage = Stage::probing;
    host.started = Clock::now();
    ++inFlight_;
    if (!numeric.ok()) {
        ++host.pendingProbes;
        QTimer::singleShot(0, this, [this, address = host.address] { probeEnded(hosts_[address]); });
        return;
    }
    const NameResolver::Address target = numeric.addresses.front();
    const QString address = host.address;

    for (quint16 port : config_.tcpPorts) {
        ++host.pendingProbes;
        host.tickets.push_back(TcpConnector::connect(target, port, config_.tcpTimeout, this,
            [this, address, port](const TcpConnector::Result &result) {
                Host &h = hosts_[address];
                if (result.outcome == TcpConnector::Outcome::connected) {
                    h.openPorts.push_back(port);
                    h.evidence = true;
                } else if (result.outcome == TcpConnector::Outcome::refused) {
                    h.evidence = true; // the host itself answered with a reset
                }
                probeEnded(h);
            }));
    }

    std::vector<quint16> udpPorts{config_.udpProbePort};
    if (!(plan_.resolvesNeighbours && table_))
        udpPorts.push_back(config_.triggerPort); // no resolution stage ran: the trigger is a probe here
    for (quint16 port : udpPorts) {
        if (send(address, port))
            host.udpWaiting.push_back(port);
    }
    if (!host.udpWaiting.empty()) {
        ++host.pendingProbes;
        host.udpPending = true;
        host.udpDeadline = new QTimer(this);
        host.udpDeadline->setSingleShot(true);
        connect(host.udpDeadline, &QTimer::timeout, this, [this, address] {
            Host &h = hosts_[address];
            if (!h.udpPending)
                return;
            h.udpPending = false;
            probeEnded(h);
        });
        host.udpDeadline->start(config_.udpTimeout);
    }
    if (host.pendingProbes == 0) {
        ++host.pendingProbes;
        QTimer::singleShot(0, this, [this, address] { probeEnded(hosts_[address]); });
    }
}

void SubnetSweep::onUdpAnswer(const QString &address, quint16 port, UdpProber::Answer)
{
    const auto it = hosts_.find(address);
    if (it == hosts_.end())
        return; // the gateway's trigger, or a stranger
    Host &host = it->second;
    switch (host.stage) {
    case Stage::waiting:
        if (port != config_.triggerPort || !windowOpen_)
            return;
        host.evidence = true;
        enqueue(host);
        pump();
        return;
    case Stage::queued:
        host.evidence = true;
        return;
    case Stage::probing:
        host.evidence = true;
        if (host.udpPending && std::erase(host.udpWaiting, port) > 0 && host.udpWaiting.empty()) {
            host.udpPending = false;
            discard(host.udpDeadline);
            probeEnded(host);
        }
        return;
    case Stage::verifying:
        host.evidence = true;
        --verifying_;
        finishHost(host, true);
        pump();
        checkFinished();
        return;
    case Stage::done:
        return;
    }
}

void SubnetSweep::probeEnded(Host &host)
{
    if (host.stage != Stage::probing || --host.pendingProbes > 0)
        return;
    host.tickets.clear();
    discard(host.udpDeadline);
    host.probeTimeMs = std::chrono::duration<double, std::milli>(Clock::now() - host.started).count();
    --inFlight_;
    if (!host.evidence || !host.macAddress) {
        // The probes made the kernel resolve the neighbour: reachable now is an answer too.
        if (std::optional<NeighbourTable> table = NeighbourTable::read()) {
            table_ = std::move(table);
            checkNeighbour(host, table_->find(host.address, interfaceIndex_));
        }
    }
    if (!host.evidence && gated_ && host.cachedEntry && verifyTimer_.isActive()) {
        const NeighbourTable::Entry *entry = table_ ? table_->find(host.address, interfaceIndex_) : nullptr;
        if (entry && (entry->state & (NeighbourTable::stale | NeighbourTable::delay | NeighbourTable::probe))) {
            // A silent host with a stale entry: wait for the kernel's own check of it.
            host.stage = Stage::verifying;
            ++verifying_;
            pump();
            checkFinished();
            return;
        }
    }
    finishHost(host, true);
    pump();
    checkFinished();
}

void SubnetSweep::finishHost(Host &host, bool probed)
{
    if (host.stage == Stage::done)
        return;
    const Clock::time_point now = Clock::now();
    const bool wasProbing = host.stage == Stage::probing;
    host.stage = Stage::done;
    std::optional<Findings> findings;
    if (host.evidence) {
        Findings f;
        f.address = host.address;
        f.macAddress = host.macAddress;
        f.openPorts = host.openPorts;
        if (host.probeTimeMs)
            f.responseTimeMs = *host.probeTimeMs;
        else
            f.responseTimeMs = wasProbing ? std::chrono::duration<double, std::milli>(now - host.started).count() : 0.0;
        findings = std::move(f);
    }
    if (callbacks_.hostHandled)
        callbacks_.hostHandled(host.address, probed, findings);
}

void SubnetSweep::endNeighbourWindow()
{
    if (!windowOpen_)
        return;
    readTable();
    windowOpen_ = false;
    // Whatever has not resolved by now is not on the link.
    for (const QString &address : plan_.addresses) {
        if (cancelled_)
            break;
        Host &host = hosts_[address];
        if (host.stage == Stage::waiting)
            finishHost(host, true);
    }
    pump();
    checkFinished();
}

bool SubnetSweep::send(const QString &address, quint16 port)
{
    return prober_ && prober_->send(address, port);
}

void SubnetSweep::checkFinished()
{
    if (finishedReported_ || !started_ || inFlight_ > 0)
        return;
    if (!cancelled_ && (windowOpen_ || !queue_.empty() || verifying_ > 0))
        return;
    if (!cancelled_) {
        for (const auto &[address, host] : hosts_) {
            if (host.stage != Stage::done)
                return; // begin() has not run yet
        }
        if (hosts_.empty() && !plan_.addresses.empty())
            return;
    }
    finishedReported_ = true;
    pollTimer_.stop();
    verifyTimer_.stop();
    if (prober_) {
        if (prober_->failedSends() > 0)
            QTextStream(stdout) << "[NetworkScanner] " << prober_->failedSends()
                                << " probe datagrams could not be sent; hosts may be missing" << Qt::endl;
        // Its sockets are not needed any more; it may be the sender of the signal being handled.
        prober_->deleteLater();
        prober_ = nullptr;
    }
    QTimer::singleShot(0, this, [this] {
        if (callbacks_.finished)
            callbacks_.finished();
    });
}

} // namespace tesmar
