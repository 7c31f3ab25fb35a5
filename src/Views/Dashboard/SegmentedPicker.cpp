#include "Views/Dashboard/SegmentedPicker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Views/Components/FocusRing.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {
constexpr double inset = 2;
constexpr double pickerRadius = 8;

QFont segmentFont(bool selected)
{
    return Theme::withWeight(Theme::fontCaption(), selected ? QFont::DemiBold : QFont::Medium);
}
} // namespace

SegmentedPicker::SegmentedPicker(QStringList labels, QWidget *parent) : QWidget(parent), labels_(std::move(labels))
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SegmentedPicker::setSelectedIndex(int index)
{
    if (index < 0 || index >= labels_.size() || index == selected_)
        return;
    selected_ = index;
    update();
}

void SegmentedPicker::activate(int index)
{
    if (index < 0 || index >= labels_.size() || index == selected_)
        return;
    selected_ = index;
    update();
    emit selectedIndexChanged(index);
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(segmentFont(true));
    int widest = 0;
    for (const QString &label : labels_)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    return {static_cast<int>(labels_.size()) * (widest + 20) + 4, metrics.height() + 12};
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double width = labels_.isEmpty() ? 0 : track.width() / labels_.size();
    return {track.left() + index * width, track.top(), width, track.height()};
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::colorScheme() == ColorScheme::dark;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(dark ? ThemeColors::backgroundSecondary() : ThemeColors::primaryPurple(0.07)));
    painter.drawRoundedRect(QRectF(rect()), pickerRadius, pickerRadius);

    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool selected = i == selected_;
        if (selected) {
            // A faint shadow under the raised pill.
            painter.setBrush(Theme::color(ThemeColors::cardShadow(dark ? 0.9 : 0.6)));
            painter.drawRoundedRect(segment.translated(0, 1), pickerRadius - inset, pickerRadius - inset);
            painter.setBrush(Theme::color(dark ? ThemeColors::named("BorderSubtle") : ThemeColors::backgroundCard()));
            painter.drawRoundedRect(segment, pickerRadius - inset, pickerRadius - inset);
        } else if (i > 0 && i != selected_ + 1) {
            painter.setBrush(Theme::color(ThemeColors::textSecondary(0.25)));
            painter.drawRect(QRectF(segment.left() - 0.5, segment.top() + 6, 1, segment.height() - 12));
        }
        painter.setFont(segmentFont(selected));
        painter.setPen(Theme::color(selected ? ThemeColors::textPrimary() : ThemeColors::textSecondary()));
        painter.drawText(segment, Qt::AlignCenter, labels_[i]);
        painter.setPen(Qt::NoPen);
    }
    if (FocusRing::showsOn(*this))
        FocusRing::paint(painter, QRectF(rect()), pickerRadius);
}

void SegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < labels_.size(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            activate(i);
            return;
        }
    }
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left)
        activate(selected_ - 1);
    else if (event->key() == Qt::Key_Right)
        activate(selected_ + 1);
    else
        QWidget::keyPressEvent(event);
}

} // namespace tesmar
