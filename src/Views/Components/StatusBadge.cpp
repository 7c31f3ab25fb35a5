#include "Views/Components/StatusBadge.h"

#include <QPainter>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr int badgeSpacing = 6;
constexpr double cornerRadius = 12;
constexpr double badgeIconFontSize = 11;

QFont badgeFont()
{
    return Theme::withWeight(Theme::fontCaption(), QFont::DemiBold);
}

} // namespace

StatusBadge::StatusBadge(AppState::NetworkStatus status, bool showIcon, QWidget *parent)
    : QWidget(parent), status_(status), showIcon_(showIcon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void StatusBadge::setStatus(AppState::NetworkStatus status)
{
    if (status == status_)
        return;
    status_ = status;
    updateGeometry();
    update();
}

QSize StatusBadge::sizeHint() const
{
    const StatusBadgeAppearance a = appearance();
    const QFontMetrics metrics(badgeFont());
    const double icon = SymbolView::glyphBoxForFontSize(badgeIconFontSize);
    int width = metrics.horizontalAdvance(a.text);
    if (!a.icon.isEmpty())
        width += static_cast<int>(std::ceil(icon)) + badgeSpacing;
    const int height = std::max(metrics.height(), static_cast<int>(std::ceil(icon)));
    return {width + 2 * horizontalPadding, height + 2 * verticalPadding};
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    const StatusBadgeAppearance a = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = QRectF(rect());
    const double radius = std::min(cornerRadius, bounds.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(a.background));
    painter.drawRoundedRect(bounds, radius, radius);

    const QColor foreground = Theme::color(a.foreground);
    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    const double icon = SymbolView::glyphBoxForFontSize(badgeIconFontSize);
    const double content = metrics.horizontalAdvance(a.text) + (a.icon.isEmpty() ? 0 : std::ceil(icon) + badgeSpacing);
    double x = bounds.center().x() - content / 2;
    if (!a.icon.isEmpty()) {
        Symbols::paint(painter, QRectF(x, bounds.center().y() - icon / 2, icon, icon), a.icon, foreground);
        x += std::ceil(icon) + badgeSpacing;
    }
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRectF(x, bounds.top(), bounds.right() - x, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, a.text);
}

} // namespace tesmar
