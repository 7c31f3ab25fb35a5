#include "Views/Components/NetworkQualityScorePresenter.h"

#include <QCoreApplication>

#include "Views/Components/ThemeColors.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

NamedColor NetworkQualityScorePresenter::bandColor(int value)
{
    if (value >= 80 && value <= 100)
        return ThemeColors::statusGood();
    if (value >= 60 && value <= 79)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

ColorGradient NetworkQualityScorePresenter::scoreGradient() const
{
    NamedColor faded = scoreColor();
    faded.opacity *= 0.8;
    return ColorGradient{{scoreColor(), faded}};
}

std::vector<NetworkQualityScorePresenter::Component> NetworkQualityScorePresenter::components() const
{
    auto make = [](const char *title, const char *icon, int value) {
        return Component{QCoreApplication::translate("NetworkQualityScoreView", title), QString::fromLatin1(icon), value, QString::number(value),
            ViewNumbers::fraction(value / 100.0), bandColor(value)};
    };
    return {
        make("Latency", "clock", score_.latencyScore),
        make("Packet Loss", "arrow.down.circle", score_.packetLossScore),
        make("Stability", "waveform.path", score_.stabilityScore),
        make("Uptime", "checkmark.circle", score_.uptimeScore),
    };
}

double NetworkQualityScorePresenter::ringFraction(double animatedScore)
{
    return ViewNumbers::fraction(animatedScore / 100.0);
}

QString NetworkQualityScorePresenter::centreText(double animatedScore, int from, int target)
{
    const int low = std::min(from, target);
    const int high = std::max(from, target);
    return QString::number(ViewNumbers::roundedInt(animatedScore, low, high, from));
}

} // namespace tesmar
