#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <QTimer>

#include "Platform/ArpTable.h"
#include "Platform/NameResolver.h"
#include "Platform/TcpConnector.h"
#include "Platform/UdpProber.h"
#include "Services/SubnetSweeping.h"

namespace tesmar {

// Probes the addresses of a sweep plan from the calling thread's event loop; nothing blocks.
//
// A host counts as there only on evidence: a complete entry in the kernel's ARP table, a TCP
// connection or refusal, a UDP reply, or an ICMP port-unreachable sent by the host itself.
//
// On a link that uses ARP every swept address is on-link, so a host that is there answers address
// resolution. The sweep therefore first reads the ARP table, sends one small UDP datagram to port 7
// of every address that has no complete entry (the kernel resolves the neighbour to deliver it)
// and watches the table for `neighbourWindow`. Addresses that resolve (or answer the datagram) get
// the port probes, at most `maxHostsInFlight` hosts at a time: TCP connection attempts to the
// fixed ports (`tcpTimeout` each, all at once) and a UDP datagram to port 5353 (`udpTimeout`).
// Addresses that never resolve are reported as absent when the window ends; no port probe could
// have reached them. The gateway is also sent the datagram, so that its hardware address gets into
// the table, but it is not probed.
//
// On a link without ARP every address gets the port probes and the datagram to port 7 directly.
class SubnetSweep final : public SubnetSweeping {
    Q_OBJECT
public:
    struct Config {
        int maxHostsInFlight = 30;
        std::chrono::milliseconds neighbourWindow{1200};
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
    enum class Stage { waiting, queued, probing, done };
    using Clock = std::chrono::steady_clock;

    struct Host {
        QString address;
        Stage stage = Stage::waiting;
        bool evidence = false;
        std::optional<QString> macAddress;
        std::vector<int> openPorts;
        int pendingProbes = 0;
        bool udpPending = false;
        std::vector<quint16> udpWaiting; // UDP ports probed and not answered yet
        Clock::time_point started;
        std::vector<TcpConnector::Ticket> tickets;
        QTimer *udpDeadline = nullptr; // a child of the sweep
    };

    void begin();
    void readTable();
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
    std::optional<std::vector<ArpTable::Entry>> table_;
    UdpProber *prober_; // a child; let go once the sweep has ended
    QTimer pollTimer_;
    QTimer windowTimer_;
    int inFlight_ = 0;
    bool started_ = false;
    bool cancelled_ = false;
    bool windowOpen_ = false;
    bool finishedReported_ = false;
};

} // namespace tesmar
