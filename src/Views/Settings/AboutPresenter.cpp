#include "Views/Settings/AboutPresenter.h"

#include "BuildInfo.h"
#include "Platform/SystemInformation.h"

namespace tesmar {

QString AboutPresenter::buildVersion() { return QStringLiteral(TESMAR_VERSION); }

QString AboutPresenter::buildNumber() { return QStringLiteral(TESMAR_BUILD); }

AboutPageModel AboutPresenter::presentForThisSystem()
{
    return present(buildVersion(), buildNumber(), SystemInformation::operatingSystemName(), SystemInformation::cpuArchitecture());
}

AboutPageModel AboutPresenter::present(
    const QString &version, const QString &build, const QString &operatingSystem, const QString &architecture)
{
    const auto orUnknown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("unknown") : text; };
    AboutPageModel model;
    model.heroIcon = QStringLiteral("waveform.path.ecg");
    model.name = QStringLiteral("Tesmar");
    model.tagline = QStringLiteral("Network Quality Monitor");
    model.versionLine = QStringLiteral("Version %1 (%2)").arg(orUnknown(version), orUnknown(build));
    model.aboutTitle = QStringLiteral("About Tesmar");
    model.aboutText = QStringLiteral(
        "Tesmar is a professional network monitoring tool that keeps track of your connection quality in real-time. It "
        "detects network issues before they become problems and helps you understand your internet performance over time.");
    model.featuresTitle = QStringLiteral("Key Features");
    model.features = {
        {QStringLiteral("heart.text.square"), QStringLiteral("Real-time health monitoring")},
        {QStringLiteral("speedometer"), QStringLiteral("Speed testing")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("Automatic event detection")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("Performance analytics")},
        {QStringLiteral("bell"), QStringLiteral("Customizable alerts")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("Data export")},
    };
    model.systemTitle = QStringLiteral("System Information");
    model.systemInfo = {
        {QStringLiteral("Operating System"), orUnknown(operatingSystem)},
        {QStringLiteral("Architecture"), orUnknown(architecture)},
    };
    model.acknowledgementsButton = QStringLiteral("Acknowledgements");
    model.acknowledgementsIcon = QStringLiteral("heart");
    model.sheetTitle = QStringLiteral("Acknowledgements");
    model.acknowledgements = {
        {QStringLiteral("Built With"),
            {QStringLiteral("Qt - Application framework, widgets, charts and D\u2011Bus"), QStringLiteral("SQLite - Local data storage"),
                QStringLiteral("libnl - Wi-Fi readings through nl80211")}},
        {QStringLiteral("Design"), {QStringLiteral("Material Icons by Google - Icon font")}},
        {QStringLiteral("Speed Test Infrastructure"), {QStringLiteral("Cloudflare - Speed test endpoints")}},
    };
    model.closingText = QStringLiteral("Thank you to all the open source contributors and the free desktop community.");
    return model;
}

} // namespace tesmar
