#include "Views/Components/ProgressRing.h"

#include <cmath>

#include <QFontInfo>
#include <QLineF>
#include <QPainter>

#include "Views/Components/Theme.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

namespace {

constexpr double smallestTextPx = 7;

// The ink of `text` relative to the point it is drawn at (its base line's left end).
QRectF inkBox(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).tightBoundingRect(text);
}

QFont withPixelSize(QFont font, double px)
{
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(px))));
    return font;
}

double pixelSize(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

} // namespace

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
    if (lines == lines_ && spacing == spacing_)
        return;
    lines_ = std::move(lines);
    spacing_ = spacing;
    update();
}

std::vector<ProgressRing::PlacedLine> ProgressRing::placedCentreLines() const
{
    // The lines stack in boxes as tall as their fonts' lines, `spacing_` apart, centred on the
    // ring's centre; each text is centred in its box. When the ink of any line reaches outside the
    // hole, every font of the stack is made smaller by the same step, keeping their proportions.
    const QPointF centre(diameter_ / 2.0, diameter_ / 2.0);
    const double radius = std::max(0.0, innerRadius() - textClearance);
    std::vector<QFont> fonts;
    for (const Line &line : lines_)
        fonts.push_back(line.font);

    const auto place = [&] {
        std::vector<PlacedLine> placed;
        double total = spacing_ * (static_cast<double>(lines_.size()) - 1);
        for (const QFont &font : fonts)
            total += QFontMetricsF(font).height();
        double top = centre.y() - total / 2;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const QFontMetricsF metrics(fonts[i]);
            const QPointF origin(centre.x() - metrics.horizontalAdvance(lines_[i].text) / 2, top + metrics.ascent());
            placed.push_back({fonts[i], inkBox(fonts[i], lines_[i].text).translated(origin), origin});
            top += metrics.height() + spacing_;
        }
        return placed;
    };
    const auto fits = [&](const std::vector<PlacedLine> &placed) {
        for (const PlacedLine &line : placed) {
            const QRectF &r = line.ink;
            for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                if (QLineF(centre, corner).length() > radius)
                    return false;
            }
        }
        return true;
    };

    std::vector<PlacedLine> placed = place();
    for (int step = 0; step < 60 && !fits(placed); ++step) {
        bool shrunk = false;
        for (QFont &font : fonts) {
            const double px = pixelSize(font);
            if (px > smallestTextPx) {
                font = withPixelSize(font, std::max(smallestTextPx, px - 1));
                shrunk = true;
            }
        }
        if (!shrunk)
            break;
        placed = place();
    }
    return placed;
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    const std::vector<PlacedLine> placeds = placedCentreLines();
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

    for (std::size_t i = 0; i < lines_.size() && i < placeds.size(); ++i) {
        const PlacedLine &placed = placeds[i];
        painter.setFont(placed.font);
        painter.setPen(Theme::color(lines_[i].color));
        painter.drawText(placed.origin, lines_[i].text);
    }
}

} // namespace tesmar
