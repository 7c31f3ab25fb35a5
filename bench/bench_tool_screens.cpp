// What the History and WiFi screens cost at their busiest, offscreen. Build in Release without
// sanitizers (-DTESMAR_BENCH=ON).
//
//   BM_HistoryKeystroke           a full log (500 events): one keystroke in the search field, that
//                                 is the filter and search over the log, the rows' texts and the
//                                 list's model replaced.
//   BM_HistoryListPaint           the list of 500 events drawn into an image the size of the
//                                 screen (only the rows on screen are painted).
//   BM_WiFiRefresh                one reading of the WiFi screen: the presenter over a full
//                                 history (300 samples) and a scan of 40 networks, rendered.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include "BenchMain.h"
#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Views/Components/Theme.h"
#include "Views/History/ConnectionHistoryView.h"
#include "Views/History/HistoryListView.h"
#include "Views/WiFi/WiFiAnalyzerView.h"

using namespace tesmar;

namespace {

std::vector<ConnectionHistoryService::ConnectionEvent> fullLog()
{
    using Type = ConnectionHistoryService::EventType;
    const Type types[] = {Type::connected, Type::roamed, Type::channelChanged, Type::disconnected};
    std::vector<ConnectionHistoryService::ConnectionEvent> log;
    for (int i = 0; i < 500; ++i) {
        ConnectionHistoryService::ConnectionEvent e;
        e.id = QUuid::createUuid();
        e.timestamp = dateFromSecondsSince1970(1'700'000'000.0 - 600.0 * i);
        e.eventType = types[i % 4];
        e.ssid = QStringLiteral("Network %1").arg(i % 17);
        e.bssid = QStringLiteral("a0:b1:c2:d3:%1:%2").arg(i % 90 + 10).arg(i % 80 + 10);
        e.channel = 1 + i % 11;
        e.channelBand = QStringLiteral("2.4 GHz");
        e.signalStrength = -40 - i % 50;
        e.details = QStringLiteral("From channel %1 to %2").arg(i % 11).arg(1 + i % 11);
        log.push_back(e);
    }
    return log;
}

struct HistoryFixture {
    HistoryFixture()
    {
        const QString file = dir.filePath(QStringLiteral("Tesmar.conf"));
        UserDefaults(file).setData(ConnectionHistoryService::storageKey, ConnectionHistoryService::encodeHistory(fullLog()));
        ConnectionHistoryService::Config config;
        config.userDefaultsFile = file;
        view = std::make_unique<ConnectionHistoryView>(std::make_unique<ConnectionHistoryService>(config, clock));
        view->resize(760, 700);
    }
    QTemporaryDir dir;
    MockTimeProvider clock;
    std::unique_ptr<ConnectionHistoryView> view;
};

void BM_HistoryKeystroke(benchmark::State &state)
{
    HistoryFixture f;
    const QString searches[] = {QStringLiteral("n"), QStringLiteral("ne")};
    int i = 0;
    for (auto _ : state)
        f.view->searchField()->setText(searches[i++ % 2]);
}

void BM_HistoryListPaint(benchmark::State &state)
{
    HistoryFixture f;
    f.view->show();
    QCoreApplication::processEvents();
    QWidget *list = f.view->list();
    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        list->render(&image);
    }
}

void BM_WiFiRefresh(benchmark::State &state)
{
    MockTimeProvider clock;
    WiFiAnalyzerService::Config config;
    auto service = std::make_unique<WiFiAnalyzerService>(config, clock);
    WiFiLink link;
    link.interfaceName = QStringLiteral("wlan0");
    link.ssid = QByteArray("Home");
    link.bssid = QStringLiteral("a0:b1:c2:d3:e4:f5");
    link.noiseDbm = -95;
    link.frequencyMHz = 2437;
    for (int i = 0; i < 300; ++i) {
        link.signalDbm = -50 - i % 20;
        service->applyReading({link, std::nullopt});
        clock.advance(1);
    }
    WiFiAnalyzerView view(std::move(service), clock);
    view.resize(760, 700);
    view.show();
    QCoreApplication::processEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.service().applyReading({link, std::nullopt});
        view.refresh();
        image.fill(Qt::transparent);
        view.render(&image);
    }
}

} // namespace

BENCHMARK(BM_HistoryKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryListPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WiFiRefresh)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::install(app);
    return tesmar::bench::runBenchmarks(argc, argv);
}
