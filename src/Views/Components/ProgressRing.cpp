#include "Views/Components/ProgressRing.h"

#include <cmath>

#include <QPainter>

#include "Views/Components/Theme.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

ProgressRing::ProgressRing(int diameter, double lineWidth, NamedColor track, QWidget *parent)
    : QWidget(parent), diameter_(std::clamp(diameter, 4, 2000)),
      lineWidth_(std::clamp(ViewNumbers::finiteOr(lineWidth, 8), 1.0, diameter_ / 2.0)), track_(std::move(track))
{
    setFixedSize(diameter_, diameter_);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setFraction(double fraction)
{
    const double f = ViewNumbers::fraction(fraction);
    if (f == fraction_)
        return;
    fraction_ = f;
    update();
}

void ProgressRing::setGradient(ColorGradient gradient)
{
    if (gradient == gradient_)
        return;
    gradient_ = std::move(gradient);
    update();
}

void ProgressRing::setCentreLines(std::vector<Line> lines, int spacing)
{
    lines_ = std::move(lines);
    spacing_ = spacing;
    update();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame(0, 0, diameter_, diameter_);
    const double inset = lineWidth_ / 2;
    const QRectF circle = frame.adjusted(inset, inset, -inset, -inset);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(track_), lineWidth_));
    painter.drawEllipse(circle);

    if (fraction_ > 0.0005) {
        QPen arc(QBrush(Theme::gradient(gradient_, frame)), lineWidth_, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(arc);
        if (fraction_ >= 1.0)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction_ * 360 * 16)));
    }

    if (lines_.empty())
        return;
    double total = 0;
    for (const Line &line : lines_)
        total += QFontMetricsF(line.font).height();
    total += spacing_ * static_cast<double>(lines_.size() - 1);
    double y = frame.center().y() - total / 2;
    for (const Line &line : lines_) {
        const double height = QFontMetricsF(line.font).height();
        painter.setFont(line.font);
        painter.setPen(Theme::color(line.color));
        painter.drawText(QRectF(0, y, diameter_, height), Qt::AlignCenter, line.text);
        y += height + spacing_;
    }
}

} // namespace tesmar
