#include "Views/Dashboard/CappedScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include "Views/Components/FocusFrame.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

CappedScrollArea::CappedScrollArea(int maximumContentHeight, QWidget *parent)
    : QScrollArea(parent), cap_(std::max(1, maximumContentHeight))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    applyScrollBarStyle();
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, &CappedScrollArea::applyScrollBarStyle);
    // Tab reaches it so the keys can scroll it, with the focus ring over it; a click does not
    // focus it (the wheel scrolls it anyway).
    setFocusPolicy(Qt::TabFocus);
    new FocusFrame(this, 12);
}

void CappedScrollArea::setContent(QWidget *content)
{
    if (QWidget *old = widget())
        old->removeEventFilter(this);
    setWidget(content);
    // setWidget() makes the content fill its background; the card behind it shows through instead.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    updateGeometry();
}

QSize CappedScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    const int height = content ? std::min(content->sizeHint().height(), cap_) : 0;
    const int width = content ? content->sizeHint().width() : 0;
    return {width, height};
}

QSize CappedScrollArea::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool CappedScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void CappedScrollArea::applyScrollBarStyle()
{
    const QColor handle = Theme::color(ThemeColors::textSecondary(0.35));
    const QColor hover = Theme::color(ThemeColors::textSecondary(0.55));
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 6px 2px 6px 2px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: %2; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(css(handle), css(hover)));
}

} // namespace tesmar
