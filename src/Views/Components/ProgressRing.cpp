#include "Views/Components/ProgressRing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    nextFrame_.setSingleShot(true);
    connect(&nextFrame_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setFraction(double fraction)
{
    const double f = ViewNumbers::fraction(fraction);
    if (f == fraction_)
        return;
    fraction_ = f;
    if (showsDifferently(f))
        requestFrame();
}

void ProgressRing::setGradient(ColorGradient gradient)
{
    if (gradient == gradient_)
        return;
    gradient_ = std::move(gradient);
    requestFrame();
}

void ProgressRing::setCentreLines(std::vector<Line> lines, int spacing)
{
    if (lines == lines_ && spacing == spacing_)
        return;
    lines_ = std::move(lines);
    spacing_ = spacing;
    requestFrame();
}

bool ProgressRing::showsDifferently(double fraction) const
{
    if (drawnFraction_ < 0)
        return true;
    // No arc, and the whole ring (drawn without its cut), look different from any arc however close.
    const auto kind = [](double f) { return f <= 0.0005 ? 0 : f >= 1.0 ? 2 : 1; };
    if (kind(fraction) != kind(drawnFraction_))
        return true;
    const double middle = std::numbers::pi * (diameter_ - lineWidth_) * devicePixelRatio();
    return std::abs(fraction - drawnFraction_) * middle >= leastVisibleMove;
}

void ProgressRing::requestFrame()
{
    if (nextFrame_.isActive())
        return; // the frame asked for draws this change too
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : frameIntervalMs;
    if (since >= frameIntervalMs)
        update();
    else
        nextFrame_.start(static_cast<int>(frameIntervalMs - since));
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

namespace {

// A measure of the angle of (x, y) counter-clockwise from the positive x axis, growing with it
// from 0 to 4 over the turn: compared as the angle is, without trigonometry for every pixel.
double turnMeasure(double x, double y)
{
    if (y >= 0)
        return x >= 0 ? (x + y > 0 ? y / (x + y) : 0) : 1 - x / (-x + y);
    return x < 0 ? 2 - y / (-x - y) : 3 + x / (x - y);
}

std::vector<QColor> coloursOf(const ColorGradient &gradient)
{
    std::vector<QColor> colours;
    for (const NamedColor &stop : gradient.stops)
        colours.push_back(Theme::color(stop));
    return colours;
}

} // namespace

QImage ProgressRing::strokedCircle(const QBrush &brush, qreal devicePixelRatio) const
{
    QImage image(QSize(diameter_, diameter_) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brush, lineWidth_, Qt::SolidLine, Qt::RoundCap));
    const double inset = lineWidth_ / 2;
    painter.drawEllipse(QRectF(0, 0, diameter_, diameter_).adjusted(inset, inset, -inset, -inset));
    return image;
}

const QImage &ProgressRing::composed(qreal devicePixelRatio) const
{
    const QRectF frame(0, 0, diameter_, diameter_);
    const QColor track = Theme::color(track_);
    const std::vector<QColor> arc = coloursOf(gradient_);
    if (trackImage_.image.isNull() || trackImage_.track != track || trackImage_.devicePixelRatio != devicePixelRatio) {
        trackImage_ = {strokedCircle(track, devicePixelRatio), track, {}, -1, devicePixelRatio};
        frame_.image = QImage();
    }
    const bool drawsArc = fraction_ > 0.0005;
    if (drawsArc && (wholeArc_.image.isNull() || wholeArc_.arc != arc || wholeArc_.devicePixelRatio != devicePixelRatio)) {
        wholeArc_ = {strokedCircle(QBrush(Theme::gradient(gradient_, frame)), devicePixelRatio), {}, arc, -1, devicePixelRatio};
        frame_.image = QImage();
    }
    if (!frame_.image.isNull() && frame_.fraction == fraction_ && frame_.track == track && frame_.arc == arc
        && frame_.devicePixelRatio == devicePixelRatio)
        return frame_.image;

    // The track, kept; the arc over it (drawn into the image kept from the last frame).
    QImage image = std::move(frame_.image);
    if (image.size() != trackImage_.image.size())
        image = QImage(trackImage_.image.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb *>(trackImage_.image.constScanLine(y)), w, reinterpret_cast<QRgb *>(image.scanLine(y)));
    if (drawsArc) {
        QImage cut;
        if (fraction_ >= 1.0) {
            cut = wholeArc_.image;
        } else {
            cut = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
            // The arc's round ends, then the ring between them: each pixel the stronger of the two
            // (both in the same gradient), so the ends are not laid twice over the ring.
            const int sixteenths = static_cast<int>(std::lround(fraction_ * 360 * 16));
            const double sweep = sixteenths / 16.0 * std::numbers::pi / 180.0; // clockwise from the top
            const QPointF centre(diameter_ / 2.0, diameter_ / 2.0);
            const double radius = (diameter_ - lineWidth_) / 2;
            cut.fill(Qt::transparent);
            {
                // In device pixels, so that the bands below meet on whole lines.
                QPainter painter(&cut);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(Qt::NoPen);
                const QRectF onDevice(0, 0, diameter_ * devicePixelRatio, diameter_ * devicePixelRatio);
                painter.setBrush(QBrush(Theme::gradient(gradient_, onDevice)));
                const double end = lineWidth_ / 2 * devicePixelRatio;
                // Each end a few lines at a time: Qt shares out among threads a fill of more than
                // about a hundred runs of pixels, and waking them costs more than the disc.
                constexpr int band = 12;
                for (const QPointF point : {centre + QPointF(0, -radius), centre + QPointF(radius * std::sin(sweep), -radius * std::cos(sweep))}) {
                    const QPointF at = point * devicePixelRatio;
                    const int left = static_cast<int>(std::floor(at.x() - end)) - 1;
                    const int width = static_cast<int>(std::ceil(2 * end)) + 3;
                    const int last = static_cast<int>(std::ceil(at.y() + end)) + 1;
                    for (int top = static_cast<int>(std::floor(at.y() - end)) - 1; top < last; top += band) {
                        painter.setClipRect(QRect(left, top, width, band));
                        painter.drawEllipse(at, end, end);
                    }
                }
            }
            cut.setDevicePixelRatio(devicePixelRatio);
            // The pixels whose centres lie within the sweep, clockwise from the top.
            const double limit = turnMeasure(std::cos(sweep), std::sin(sweep));
            const double cx = centre.x() * devicePixelRatio;
            const double cy = centre.y() * devicePixelRatio;
            for (int y = 0; y < h; ++y) {
                const auto *ring = reinterpret_cast<const QRgb *>(wholeArc_.image.constScanLine(y));
                auto *out = reinterpret_cast<QRgb *>(cut.scanLine(y));
                const double up = cy - (y + 0.5);
                for (int x = 0; x < w; ++x) {
                    if (qAlpha(ring[x]) <= qAlpha(out[x]))
                        continue;
                    if (turnMeasure(up, (x + 0.5) - cx) <= limit)
                        out[x] = ring[x];
                }
            }
        }
        QPainter painter(&image);
        painter.drawImage(QPointF(0, 0), cut);
    }
    frame_ = {std::move(image), track, arc, fraction_, devicePixelRatio};
    return frame_.image;
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    drawnFraction_ = fraction_;
    sinceFrame_.start();
    nextFrame_.stop();
    const std::vector<PlacedLine> placeds = placedCentreLines();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), composed(devicePixelRatio()));
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t i = 0; i < lines_.size() && i < placeds.size(); ++i) {
        const PlacedLine &placed = placeds[i];
        painter.setFont(placed.font);
        painter.setPen(Theme::color(lines_[i].color));
        painter.drawText(placed.origin, lines_[i].text);
    }
}

} // namespace tesmar
