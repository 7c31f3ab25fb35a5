#include "App/StatusPopover.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QVBoxLayout>

#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

// A click on the tray icon closes an open popup before the icon reports it; a report this soon
// after the popup closed belongs to that click.
constexpr auto reopenGuard = std::chrono::milliseconds(300);

int clampInto(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }

} // namespace

StatusPopover::StatusPopover(QWidget *content, QSize contentSize, QWidget *parent)
    : QWidget(parent, windowFlagsForPlatform()), content_(content)
{
    setObjectName(QStringLiteral("statusPopover"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // room for the hairline border
    layout->setSpacing(0);
    // The panel takes the size its content asks for (at least `contentSize`), and follows it
    // when the content grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content_->setParent(this);
    content_->setMinimumSize(content_->minimumSize().expandedTo(contentSize));
    layout->addWidget(content_);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &StatusPopover::focusWindowChanged);
}

Qt::WindowFlags StatusPopover::windowFlagsForPlatform()
{
    // A Wayland popup needs a parent surface, which a tray icon does not give: there the panel is
    // a frameless tool window that closes when it loses the focus, placed by the compositor.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    return Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
}

QPoint StatusPopover::placement(QSize size, const std::optional<QRect> &anchor, const std::optional<QPoint> &cursor,
    const QRect &available)
{
    const int left = available.left() + screenMargin;
    const int right = available.left() + available.width() - screenMargin - size.width();
    const int top = available.top() + screenMargin;
    const int bottom = available.top() + available.height() - screenMargin - size.height();

    std::optional<QRect> target = anchor && anchor->isValid() && !anchor->isEmpty() ? anchor : std::nullopt;
    if (!target && cursor)
        target = QRect(*cursor, QSize(1, 1));
    if (!target)
        return {clampInto(right, left, right), top};

    const int screenMiddle = available.top() + available.height() / 2;
    const bool below = target->center().y() < screenMiddle;
    const int x = target->center().x() - size.width() / 2;
    const int y = below ? target->bottom() + 1 + anchorGap : target->top() - anchorGap - size.height();
    return {clampInto(x, left, right), clampInto(y, top, bottom)};
}

void StatusPopover::showAt(const QRect &anchor)
{
    const std::optional<QRect> known = anchor.isEmpty() ? std::nullopt : std::optional<QRect>(anchor);
    const QPoint pointer = QCursor::pos();
    QScreen *screen = nullptr;
    if (known)
        screen = QGuiApplication::screenAt(known->center());
    if (!screen)
        screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const std::optional<QPoint> cursor = available.contains(pointer) ? std::optional<QPoint>(pointer) : std::nullopt;
    placedAt_ = Placement{known, cursor, available};
    adjustSize();
    move(placement(size(), known, cursor, available));
    show();
    raise();
    activateWindow();
}

void StatusPopover::toggleAt(const QRect &anchor)
{
    if (isVisible()) {
        closePopover();
        return;
    }
    if (hiddenAt_ && std::chrono::steady_clock::now() - *hiddenAt_ < reopenGuard) {
        hiddenAt_.reset();
        return;
    }
    showAt(anchor);
}

void StatusPopover::closePopover()
{
    if (isVisible())
        hide();
}

void StatusPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    hiddenAt_.reset();
    emit shownChanged(true);
}

void StatusPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    hiddenAt_ = std::chrono::steady_clock::now();
    emit shownChanged(false);
}

void StatusPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closePopover();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatusPopover::focusWindowChanged(QWindow *focus)
{
    // A popup closes by itself on a click elsewhere. The tool window that stands in for it where
    // popups need a parent surface (Wayland) closes whenever the focus moves to a window that is not
    // its own (another application's, which leaves none of ours focused, or one of our other
    // windows), also when it never had the focus itself and so would get no deactivate event.
    if (windowType() == Qt::Popup || !isVisible())
        return;
    for (const QWindow *w = focus; w; w = w->transientParent() ? w->transientParent() : w->parent()) {
        if (w == windowHandle())
            return;
    }
    closePopover();
}

void StatusPopover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keep the edge next to the icon where it is when the content changes height.
    if (isVisible() && placedAt_)
        move(placement(size(), placedAt_->anchor, placedAt_->cursor, placedAt_->available));
}

void StatusPopover::paintEvent(QPaintEvent *)
{
    // The content paints itself; the panel adds a hairline edge so it stands off the desktop.
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::backgroundPrimary());
    painter.drawRect(rect());
    painter.setPen(QPen(Theme::colorScheme() == ColorScheme::dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 50), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace tesmar
