#pragma once

#include <vector>

#include "Services/DatabaseService.h"
#include "Views/Components/NetworkQualityScorePresenter.h"
#include "Views/Components/PlainCard.h"

class QTimer;
class QVariantAnimation;

namespace tesmar {

class ProgressRing;
class ThemedLabel;

// One network quality score: a ring that sweeps to the overall score when the card comes on screen
// (a spring, 0.2 s after it appears), the number and grade in its centre, the verdict, and four
// component bars. A new score changes grade, verdict, colours and bars at once, and sweeps the ring
// and the number from where they stand to the new overall score, so that the number and the grade
// beside it always tell of the same score.
class NetworkQualityScoreView : public PlainCard {
    Q_OBJECT

public:
    explicit NetworkQualityScoreView(DatabaseService::NetworkQualityScore score, QWidget *parent = nullptr);

    void setScore(DatabaseService::NetworkQualityScore score);
    NetworkQualityScorePresenter presenter() const { return NetworkQualityScorePresenter(score_); }

    double animatedScore() const { return animatedScore_; }
    // Whether the ring and its number are still on their way to the score: sweeping, or about to
    // once the card has been on screen for the appear delay.
    bool isSweeping() const;
    const ProgressRing *ring() const { return ring_; }
    QString centreText() const;
    QString gradeDescriptionText() const;
    // The component rows' value texts and bar shares, in order (for tests of the wiring).
    std::vector<std::pair<QString, double>> componentReadings() const;

    static constexpr int appearDelayMs = 200;

protected:
    void showEvent(QShowEvent *event) override;

private:
    class Bar;
    void apply();
    void applyRing();
    void sweepTo(int score);

    DatabaseService::NetworkQualityScore score_;
    double animatedScore_ = 0;
    bool appeared_ = false; // the first sweep has been asked for
    double sweepStart_ = 0;
    ProgressRing *ring_;
    ThemedLabel *description_;
    std::vector<ThemedLabel *> values_;
    std::vector<Bar *> bars_;
    QTimer *appear_;
    QVariantAnimation *sweep_;
};

} // namespace tesmar
