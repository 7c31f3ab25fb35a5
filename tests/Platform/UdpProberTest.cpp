#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include <QUdpSocket>

#include "Platform/UdpProber.h"
#include "support/EventLoopWait.h"

using tesmar::UdpProber;
using tesmar::test::spin;
using tesmar::test::waitUntil;

namespace {

struct Recorder {
    std::map<std::pair<QString, quint16>, std::vector<UdpProber::Answer>> answers;
    void attach(UdpProber &prober)
    {
        QObject::connect(&prober, &UdpProber::answered, [this](const QString &address, quint16 port, UdpProber::Answer a) {
            answers[{address, port}].push_back(a);
        });
    }
    bool has(const QString &address, quint16 port) const { return answers.count({address, port}) > 0; }
    std::vector<UdpProber::Answer> of(const QString &address, quint16 port) const
    {
        const auto it = answers.find({address, port});
        return it == answers.end() ? std::vector<UdpProber::Answer>{} : it->second;
    }
};

// A port that is closed for sure: bind one, note it, close it.
quint16 closedPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    const quint16 port = s.localPort();
    s.close();
    return port;
}

} // namespace

TEST(UdpProber, AReplyAndAPortUnreachableAreAnswersASilentPortIsNot)
{
    QUdpSocket echo;
    ASSERT_TRUE(echo.bind(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QUdpSocket::readyRead, [&echo] {
        while (echo.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray data(static_cast<int>(echo.pendingDatagramSize()), 0);
            echo.readDatagram(data.data(), data.size(), &from, &port);
            echo.writeDatagram(data, from, port);
        }
    });
    QUdpSocket silent; // bound, reads nothing, answers nothing
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const quint16 closed = closedPort();

    UdpProber prober;
    Recorder recorder;
    recorder.attach(prober);
    ASSERT_TRUE(prober.send("127.0.0.1", silent.localPort()));
    ASSERT_TRUE(prober.send("127.0.0.1", closed));
    ASSERT_TRUE(prober.send("127.0.0.1", echo.localPort(), "probe"));

    ASSERT_TRUE(waitUntil([&] { return recorder.has("127.0.0.1", closed) && recorder.has("127.0.0.1", echo.localPort()); }));
    spin(100);
    const std::vector<UdpProber::Answer> unreachable{UdpProber::Answer::portUnreachable};
    const std::vector<UdpProber::Answer> reply{UdpProber::Answer::reply};
    EXPECT_EQ(recorder.of("127.0.0.1", closed), unreachable);
    EXPECT_EQ(recorder.of("127.0.0.1", echo.localPort()), reply);
    EXPECT_FALSE(recorder.has("127.0.0.1", silent.localPort()));
    EXPECT_EQ(prober.failedSends(), 0);
}

TEST(UdpProber, ManyClosedPortsEachAnswerOnceAndSendsKeepWorkingAfterErrors)
{
    // Every unreachable message leaves an error pending on the socket; later sends must still go out.
    UdpProber prober;
    Recorder recorder;
    recorder.attach(prober);
    std::vector<quint16> ports;
    while (ports.size() < 40) {
        const quint16 p = closedPort();
        if (std::find(ports.begin(), ports.end(), p) == ports.end())
            ports.push_back(p);
    }
    for (quint16 p : ports) {
        ASSERT_TRUE(prober.send("127.0.0.1", p));
        spin(1); // let the unreachable come back before the next send
    }
    ASSERT_TRUE(waitUntil([&] {
        for (quint16 p : ports)
            if (!recorder.has("127.0.0.1", p))
                return false;
        return true;
    }));
    for (quint16 p : ports)
        EXPECT_EQ(recorder.of("127.0.0.1", p).size(), 1u) << p;
}

TEST(UdpProber, RefusesWhatIsNotAnIpv4Address)
{
    UdpProber prober;
    for (const char *bad : {"", "localhost", "::1", "127.0.0", "127.0.0.1; echo", "300.1.1.1"})
        EXPECT_FALSE(prober.send(QString::fromLatin1(bad), 9)) << bad;
    EXPECT_EQ(prober.failedSends(), 6);
}
