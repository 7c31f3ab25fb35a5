#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tesmar {

// The spinning gradient arc shown while work runs: 70 % of a circle stroked with the hero gradient
// and round caps, turning clockwise once a second while it is on screen.
class LoadingIndicator : public QWidget {
    Q_OBJECT

public:
    LoadingIndicator(int size, double lineWidth, QWidget *parent = nullptr);

    int indicatorSize() const { return size_; }
    double lineWidth() const { return lineWidth_; }
    bool isAnimating() const;
    double angle() const { return angle_; } // degrees clockwise

    // The part of the outline the arc covers.
    static constexpr double arcFraction = 0.7;
    static constexpr int turnDurationMs = 1000;

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int size_;
    double lineWidth_;
    double angle_ = 0;
    QVariantAnimation *spin_;
};

} // namespace tesmar
