#include "Views/Components/RoundedContainer.h"

#include <cmath>

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Components/CardShadowEffect.h"
#include "Views/Components/PaintStrips.h"
#include "Views/Components/RoundedShape.h"
#include "Views/Components/Theme.h"

namespace tesmar {

RoundedContainer::RoundedContainer(int padding, QWidget *parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), padding_(std::max(0, padding))
{
    layout_->setContentsMargins(padding_, padding_, padding_, padding_);
    layout_->setSpacing(8);
    setAttribute(Qt::WA_TranslucentBackground, false);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, &RoundedContainer::refreshAppearance);
}

ContainerAppearance RoundedContainer::appearance() const
{
    return appearanceFor(Theme::colorScheme());
}

void RoundedContainer::refreshAppearance()
{
    const ContainerAppearance a = appearance();
    if (a.shadow) {
        if (!shadowEffect_) {
            shadowEffect_ = new CardShadowEffect(this);
            setGraphicsEffect(shadowEffect_);
        }
        // A blur over 1.5 × the nominal radius gives the soft spread of the design.
        shadowEffect_->setShadow(Theme::color(a.shadow->color), a.shadow->radius * 1.5, a.shadow->offset, a.cornerRadius);
    } else if (shadowEffect_) {
        setGraphicsEffect(nullptr); // deletes the effect
        shadowEffect_ = nullptr;
    }
    update();
}

bool RoundedContainer::fillCovers(const QRegion &region) const
{
    const ContainerAppearance a = appearance();
    const QRectF bounds = QRectF(rect());
    const qreal radius = std::min<qreal>(a.cornerRadius, std::min(bounds.width(), bounds.height()) / 2);
    const qreal edge = a.borderWidth > 0 ? a.borderWidth + 1 : 0;
    return insideRoundedRect(region, bounds.adjusted(edge, edge, -edge, -edge), std::max<qreal>(0, radius - edge));
}

QRegion RoundedContainer::plainFill() const
{
    const ContainerAppearance a = appearance();
    const int edge = a.borderWidth > 0 ? static_cast<int>(std::ceil(a.borderWidth)) + 1 : 0;
    const QRect inner = rect().adjusted(edge, edge, -edge, -edge);
    const int corner = static_cast<int>(std::ceil(std::min<qreal>(a.cornerRadius, std::min(width(), height()) / 2.0)));
    if (inner.isEmpty())
        return {};
    QRegion region(inner);
    if (corner > 0) {
        region -= QRect(rect().left(), rect().top(), corner, corner);
        region -= QRect(rect().right() + 1 - corner, rect().top(), corner, corner);
        region -= QRect(rect().left(), rect().bottom() + 1 - corner, corner, corner);
        region -= QRect(rect().right() + 1 - corner, rect().bottom() + 1 - corner, corner, corner);
    }
    return region;
}

void RoundedContainer::paintFill(QPainter &painter, const QRegion &region) const
{
    const ContainerAppearance a = appearance();
    // Whole device pixels: at a fractional scale an antialiased edge would blend the fill with
    // what was drawn below it and leave a faint line at the edge of every such repaint.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QBrush fill = a.gradient ? QBrush(Theme::gradient(*a.gradient, QRectF(rect()))) : QBrush(Theme::color(a.fill));
    forEachPaintStrip(region, devicePixelRatio(), [&](const QRect &strip) { painter.fillRect(strip, fill); });
    painter.restore();
}

void RoundedContainer::paintEvent(QPaintEvent *event)
{
    const ContainerAppearance a = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = QRectF(rect());
    const qreal radius = std::min<qreal>(a.cornerRadius, std::min(bounds.width(), bounds.height()) / 2);
    // A repaint inside the fill, away from corners and border (a child that changed): the fill
    // alone, without rasterising the whole outline again.
    if (fillCovers(event->region())) {
        paintFill(painter, event->region());
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (a.gradient)
        painter.fillPath(shape, Theme::gradient(*a.gradient, bounds));
    else
        painter.fillPath(shape, Theme::color(a.fill));
    if (a.borderWidth > 0) {
        const qreal inset = a.borderWidth / 2;
        const QRectF edge = bounds.adjusted(inset, inset, -inset, -inset);
        const qreal edgeRadius = std::max<qreal>(0, radius - inset);
        painter.setPen(QPen(Theme::color(a.border), a.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(edge, edgeRadius, edgeRadius);
    }
}

} // namespace tesmar
