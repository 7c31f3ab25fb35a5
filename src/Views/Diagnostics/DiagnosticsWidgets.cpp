#include "Views/Diagnostics/DiagnosticsWidgets.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include "Views/Components/SearchBox.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

namespace {

} // namespace

QWidget *formField(const QString &placeholder, QLineEdit *&edit)
{
    edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    auto paintOutline = [](QPainter &painter, const QRectF &bounds, bool focused) {
        const QRectF box = bounds.adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(QPen(Theme::color(focused ? ThemeColors::primaryPurple(0.8) : ThemeColors::borderSubtle()), focused ? 1.5 : 1));
        painter.setBrush(Theme::color(ThemeColors::primaryPurple(0.05)));
        painter.drawRoundedRect(box, 10, 10);
    };
    auto *field = new SearchBox(edit, QString(), paintOutline, QMargins(12, 8, 8, 8), 6);
    field->setFocusProxy(edit);
    return field;
}

MessageRow::MessageRow(const QString &symbol, NamedColor color, ThemedLabel *&label, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView(symbol, 14, color), 0, Qt::AlignTop);
    label = new ThemedLabel(QString(), Theme::fontBody(), color);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
}

SideScrollArea::SideScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
}

QSize SideScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    const QSize inner = content ? content->sizeHint() : QSize();
    const bool overflows = content && inner.width() > viewport()->width();
    return {inner.width(), inner.height() + (overflows ? horizontalScrollBar()->sizeHint().height() : 0)};
}

QSize SideScrollArea::minimumSizeHint() const { return {0, sizeHint().height()}; }

bool SideScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The content sizes itself; the area follows its height and whether it needs a scroll bar.
    if (watched == widget() && event->type() == QEvent::Resize)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace tesmar

namespace tesmar {

namespace {

QFont chipFont() { return Theme::font(11, QFont::Normal, Theme::Design::monospaced); }
constexpr int chipPaddingY = 4;

} // namespace

ProgressStrip::ProgressStrip(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ProgressStrip::setValue(double value)
{
    const double held = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (held == value_)
        return;
    value_ = held;
    update();
}

void ProgressStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bounds(rect());
    const double radius = bounds.height() / 2;
    painter.setBrush(Theme::backgroundSecondary());
    painter.drawRoundedRect(bounds, radius, radius);
    if (value_ <= 0)
        return;
    const QRectF done(bounds.left(), bounds.top(), std::max(bounds.height(), bounds.width() * value_), bounds.height());
    painter.setBrush(Theme::heroGradient(bounds));
    painter.drawRoundedRect(done, radius, radius);
}

PortChipGrid::PortChipGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("closedPortGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void PortChipGrid::setPorts(const QStringList &ports)
{
    if (ports == ports_)
        return;
    ports_ = ports;
    updateGeometry();
    update();
}

int PortChipGrid::chipHeight() const { return QFontMetrics(chipFont()).height() + chipPaddingY * 2; }

int PortChipGrid::columnsForWidth(int width) const
{
    return std::max(1, (width + columnSpacing) / (minimumColumnWidth + columnSpacing));
}

int PortChipGrid::heightForWidth(int width) const
{
    if (ports_.isEmpty())
        return 0;
    const int columns = columnsForWidth(width);
    const int rows = static_cast<int>((ports_.size() + columns - 1) / columns);
    return rows * chipHeight() + (rows - 1) * rowSpacing;
}

QSize PortChipGrid::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 4 * minimumColumnWidth + 3 * columnSpacing;
    return {minimumColumnWidth, heightForWidth(width)};
}

void PortChipGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can mean another number of rows: the scroll area around asks again.
    updateGeometry();
}

void PortChipGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(chipFont());
    const int columns = columnsForWidth(width());
    const double columnWidth = (width() - (columns - 1) * columnSpacing) / static_cast<double>(columns);
    const QFontMetrics metrics(chipFont());
    const int height = chipHeight();
    for (qsizetype i = 0; i < ports_.size(); ++i) {
        const int row = static_cast<int>(i / columns);
        const int column = static_cast<int>(i % columns);
        const double chipWidth = metrics.horizontalAdvance(ports_[i]) + 16.0;
        const double cellLeft = column * (columnWidth + columnSpacing);
        const QRectF chip(cellLeft + (columnWidth - chipWidth) / 2, row * (height + rowSpacing), chipWidth, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::backgroundSecondary());
        painter.drawRoundedRect(chip, 4, 4);
        painter.setPen(Theme::textSecondary());
        painter.drawText(chip, Qt::AlignCenter, ports_[i]);
    }
}

} // namespace tesmar
