#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <QTimer>

#include "Platform/NeighbourTable.h"
#include "Platform/NameResolver.h"
#include "Platform/TcpConnector.h"
#include "Platform/UdpProber.h"
#include "Services/SubnetSweeping.h"

namespace tesmar {

// Probes the addresses of a sweep plan from the calling thread's event loop; nothing blocks.
//
// A host counts as there only on a fresh answer: its neighbour entry reachable after the sweep
// began (the kernel confirmed it), a TCP connection or refusal, a UDP reply, or an ICMP
// port-unreachable sent by the host itself. A cached entry alone proves nothing: the kernel keeps
// the hardware address of a device that left minutes ago, stale but still flagged complete.
//
// On a link that uses ARP every swept address is on-link, so a host that is there answers address
// resolution. The sweep therefore reads the neighbour table and sends one small UDP datagram to
// port 7 of every address: for an address without a cached entry the kernel resolves the
// neighbour to deliver it; for one with a stale entry it starts its own check of the neighbour
// (a unicast ARP request a few seconds later). Hosts that resolve or answer, and hosts with
// a cached entry, get the port probes, at most `maxHostsInFlight` at a time: TCP connection
// attempts to the fixed ports (`tcpTimeout` each, all at once) and a UDP datagram to port 5353
// (`udpTimeout`). Addresses that never resolve within `neighbourWindow` are reported absent; no
// port probe could have reached them. A host with a stale entry that answered no probe is watched
// until the kernel's check confirms it or `staleNeighbourWindow` has passed since the sweep
// began. The gateway is also sent the datagram, so that its hardware address gets into the table,
// but it is not probed.
//
// On a link without ARP (or without a readable neighbour table) every address gets the port
// probes and the datagram to port 7 directly.
class SubnetSweep final : public SubnetSweeping {
    Q_OBJECT
public:
    struct Config {
        int maxHostsInFlight = 30;
        std::chrono::milliseconds neighbourWindow{1200};
        // Linux checks a stale neighbour that is used again 5 s later (delay_first_probe_time)
        // and waits 1 s for the answer (retrans_time); this covers the first check.
        std::chrono::milliseconds staleNeighbourWindow{6500};
        std::chrono::milliseconds tcpTimeout{300};
        std::chrono::milliseconds udpTimeout{500};
        std::chrono::milliseconds tablePollInterval{25};
        std::vector<quint16> tcpPorts = defaultTcpPorts();
        quint16 triggerPort = 7;
        quint16 udpProbePort = 5353;
    };

    explicit SubnetSweep(QObject *parent = nullptr);
    explicit SubnetSweep(Config config, QObject *parent = nullptr);
    ~SubnetSweep() override;

    void start(const SweepPlan &plan, Callbacks callbacks) override;
    void cancel() override;

    const Config &config() const { return config_; }

    // 80, 443, 22, 445, 548, 3389, 5000, 8080, 62078, 8443, 9100, 515, 631, 1883, 5353.
    static std::vector<quint16> defaultTcpPorts();

private:
    // waiting: for address resolution; queued, probing: port probes; verifying: answered no probe,
    // waiting for the kernel's check of its stale entry.
    enum class Stage { waiting, queued, probing, verifying, done };
    using Clock = std::chrono::steady_clock;

    struct Host {
        QString address;
        Stage stage = Stage::waiting;
        bool evidence = false;
        bool cachedEntry = false; // the kernel held an address for it when the sweep began
        std::optional<QString> macAddress;
        std::vector<int> openPorts;
        int pendingProbes = 0;
        bool udpPending = false;
        std::vector<quint16> udpWaiting; // UDP ports probed and not answered yet
        Clock::time_point started;
        std::optional<double> probeTimeMs; // how long its probes took, once they have ended
        std::vector<TcpConnector::Ticket> tickets;
        QTimer *udpDeadline = nullptr; // a child of the sweep
    };

    void begin();
    void readTable();
    // Takes what the host's entry in a fresh read of the neighbour table proves (null: none).
    void checkNeighbour(Host &host, const NeighbourTable::Entry *entry);
    void endVerification();
    void enqueue(Host &host);
    void pump();
    void startProbing(Host &host);
    void probeEnded(Host &host);
    void finishHost(Host &host, bool probed);
    void endNeighbourWindow();
    void onUdpAnswer(const QString &address, quint16 port, UdpProber::Answer answer);
    void checkFinished();
    bool send(const QString &address, quint16 port);

    Config config_;
    SweepPlan plan_;
    Callbacks callbacks_;
    std::map<QString, Host> hosts_;
    std::deque<QString> queue_;
    std::optional<NeighbourTable> table_; // the latest read
    int interfaceIndex_ = 0;
    bool gated_ = false;
    int verifying_ = 0;
    UdpProber *prober_; // a child; let go once the sweep has ended
    QTimer pollTimer_;
    QTimer windowTimer_;
    QTimer verifyTimer_;
    int inFlight_ = 0;
    bool started_ = false;
    bool cancelled_ = false;
    bool windowOpen_ = false;
    bool finishedReported_ = false;
};

} // namespace tesmar
