#pragma once

#include <vector>

#include <QString>

#include "Services/DatabaseService.h"
#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// What the quality-score card shows for one score: the grade and verdict, the ring's colours, and
// the four component rows with their bar lengths. Computes nothing but colours and lengths.
class NetworkQualityScorePresenter {
public:
    struct Component {
        QString title;
        QString icon;
        int value = 0;
        QString valueText;   // the whole number
        double fill = 0;     // share of the bar, 0…1
        NamedColor color;    // band colour of the value
        bool operator==(const Component &) const = default;
    };

    explicit NetworkQualityScorePresenter(DatabaseService::NetworkQualityScore score) : score_(score) {}

    // 80–100 good, 60–79 warning, anything else (below 60, above 100) bad.
    static NamedColor bandColor(int value);

    QString grade() const { return score_.grade(); }
    QString gradeDescription() const { return score_.gradeDescription(); }
    NamedColor scoreColor() const { return bandColor(score_.overallScore); }
    // The band colour, then the same at 80 %.
    ColorGradient scoreGradient() const;
    // "Latency", "Packet Loss", "Stability", "Uptime", in this order.
    std::vector<Component> components() const;

    // The ring and centre number follow an animated value that runs from 0 to the overall score.
    int targetScore() const { return score_.overallScore; }
    // The share of the ring drawn for an animated value (0…1, 0 for a value that is not a number).
    static double ringFraction(double animatedScore);
    // The centre number for an animated value on its way from `from` to `target`: a whole number
    // that never passes the target, even while the spring overshoots (the value where the sweep
    // started for a value that is not a number).
    static QString centreText(double animatedScore, int from, int target);
    static QString centreText(double animatedScore, int target) { return centreText(animatedScore, 0, target); }

    const DatabaseService::NetworkQualityScore &score() const { return score_; }

    static constexpr double ringDiameter = 120;
    static constexpr double ringLineWidth = 12;
    static constexpr double barWidth = 60;
    static constexpr double barHeight = 6;

private:
    DatabaseService::NetworkQualityScore score_;
};

} // namespace tesmar
