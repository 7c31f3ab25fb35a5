// TCP connection probes on loopback: batches of concurrent asynchronous attempts (the LAN sweep and
// the port scan start hundreds at once) against a listener and against a closed port, and the
// blocking form one after another. Loopback only.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include "BenchMain.h"
#include "Platform/TcpConnector.h"

using namespace tesmar;
using namespace std::chrono_literals;

namespace {

// 127.0.0.1 on a free port; listening (with a deep queue) or only bound, so that it refuses.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (listening)
            ::listen(fd_, 4096);
    }
    ~LoopbackPort() { ::close(fd_); }
    quint16 port() const { return port_; }
    // Accepts and closes whatever the probes left in the queue.
    void drain()
    {
        for (;;) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return;
            ::close(client);
        }
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

void runBatch(benchmark::State &state, bool listening)
{
    LoopbackPort target(listening);
    const int count = static_cast<int>(state.range(0));
    int answered = 0;
    for (auto _ : state) {
        QObject context;
        QEventLoop loop;
        int pending = count;
        for (int i = 0; i < count; ++i) {
            TcpConnector::connect(QStringLiteral("127.0.0.1"), target.port(), 2000ms, &context,
                [&](const TcpConnector::Result &r) {
                    answered += r.hostAnswered() ? 1 : 0;
                    if (--pending == 0)
                        loop.quit();
                });
        }
        loop.exec();
        state.PauseTiming();
        target.drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["answered_share"] = static_cast<double>(answered) / static_cast<double>(state.iterations() * count);
}

void BM_ConcurrentConnectsToListener(benchmark::State &state) { runBatch(state, true); }
void BM_ConcurrentConnectsToClosedPort(benchmark::State &state) { runBatch(state, false); }

void BM_BlockingConnects(benchmark::State &state)
{
    LoopbackPort target(false);
    for (auto _ : state) {
        const TcpConnector::Result r = TcpConnector::connectBlocking(QStringLiteral("127.0.0.1"), target.port(), 2000ms);
        benchmark::DoNotOptimize(r.outcome);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ConcurrentConnectsToListener)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConcurrentConnectsToClosedPort)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockingConnects)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
