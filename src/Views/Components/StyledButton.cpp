#include "Views/Components/StyledButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QVariantAnimation>

#include "Views/Components/FocusRing.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {
constexpr int symbolGap = 8;
}

StyledButton::StyledButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), scaleAnimation_(new QVariantAnimation(this))
{
    setFont(Theme::fontHeadline());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    Theme::apply(*scaleAnimation_, Theme::quickAnimation());
    connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        scale_ = value.toDouble();
        update();
    });
    connect(this, &QPushButton::pressed, this, [this] { animateScale(ButtonAppearance::scale(true)); });
    connect(this, &QPushButton::released, this, [this] { animateScale(ButtonAppearance::scale(false)); });
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void StyledButton::setSymbol(const QString &name)
{
    symbol_ = name;
    updateGeometry();
    update();
}

void StyledButton::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy_) {
        if (!spinner_) {
            spinner_ = new QVariantAnimation(this);
            spinner_->setStartValue(0.0);
            spinner_->setEndValue(360.0);
            spinner_->setDuration(1000);
            spinner_->setLoopCount(-1);
            connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                spinnerAngle_ = value.toDouble();
                update();
            });
        }
        spinner_->start();
    } else if (spinner_) {
        spinner_->stop();
    }
    updateGeometry();
    update();
}

bool StyledButton::isScaling() const { return scaleAnimation_->state() == QAbstractAnimation::Running; }

void StyledButton::animateScale(double target)
{
    scaleAnimation_->stop();
    scaleAnimation_->setStartValue(scale_);
    scaleAnimation_->setEndValue(target);
    scaleAnimation_->start();
}

QSize StyledButton::sizeHint() const
{
    const ButtonAppearance a = currentAppearance();
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    const int glyph = metrics.height() - 2;
    if (hasLeadingGlyph())
        width += glyph + (text().isEmpty() ? 0 : symbolGap);
    return {width + 2 * a.horizontalPadding, metrics.height() + 2 * a.verticalPadding};
}

QSize StyledButton::minimumSizeHint() const
{
    return sizeHint();
}

void StyledButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QPushButton::changeEvent(event);
}

bool StyledButton::showsFocusRing() const { return FocusRing::showsOn(*this); }

void StyledButton::keyPressEvent(QKeyEvent *event)
{
    // Return clicks the focused button itself, not the dialog's default one.
    if (!FocusRing::activateOnReturn(*this, event))
        QPushButton::keyPressEvent(event);
}

void StyledButton::paintEvent(QPaintEvent *)
{
    const ButtonAppearance a = currentAppearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    const QRectF bounds = QRectF(rect());
    const QPointF centre = bounds.center();
    painter.translate(centre);
    painter.scale(scale_, scale_);
    painter.translate(-centre);

    const qreal radius = std::min<qreal>(a.cornerRadius, bounds.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (a.gradient)
        painter.fillPath(shape, Theme::gradient(*a.gradient, bounds));
    else
        painter.fillPath(shape, Theme::color(a.fill));
    if (underMouse() && isEnabled())
        painter.fillPath(shape, QColor(255, 255, 255, Theme::colorScheme() == ColorScheme::dark ? 18 : 28));
    if (a.borderWidth > 0) {
        const qreal inset = a.borderWidth / 2;
        painter.setPen(QPen(Theme::color(a.border), a.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    if (showsFocusRing())
        FocusRing::paint(painter, bounds, radius);

    const QColor textColor = Theme::color(a.text);
    const QFontMetrics metrics(font());
    const int glyph = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    int contentWidth = textWidth;
    if (hasLeadingGlyph())
        contentWidth += glyph + (text().isEmpty() ? 0 : symbolGap);
    qreal x = centre.x() - contentWidth / 2.0;
    if (busy_) {
        // Three quarters of a circle in the label's colour, turning once a second.
        const QRectF box(x + 2, centre.y() - glyph / 2.0 + 2, glyph - 4, glyph - 4);
        painter.setPen(QPen(textColor, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(box, static_cast<int>(-spinnerAngle_ * 16), 270 * 16);
        x += glyph + symbolGap;
    } else if (!symbol_.isEmpty()) {
        Symbols::paint(painter, QRectF(x, centre.y() - glyph / 2.0, glyph, glyph), symbol_, textColor);
        x += glyph + symbolGap;
    }
    painter.setFont(font());
    painter.setPen(textColor);
    painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace tesmar
