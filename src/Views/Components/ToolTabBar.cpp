#include "Views/Components/ToolTabBar.h"

#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/FocusRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 8;
constexpr int symbolSize = 12;
constexpr int gap = 6;
constexpr double tabRadius = 16;

// One tab: symbol and label on a rounded pill when selected.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString &label, QString symbol) : symbol_(std::move(symbol))
    {
        setText(label);
        setFont(Theme::withWeight(Theme::fontCaption(), QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus); // a click does not leave a focus ring behind
        setAccessibleName(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

    void setSelected(bool selected)
    {
        if (selected == selected_)
            return;
        selected_ = selected;
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int box = static_cast<int>(std::ceil(symbolBox()));
        return {horizontalPadding * 2 + box + gap + metrics.horizontalAdvance(text()),
            verticalPadding * 2 + std::max(metrics.height(), box)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter choose the tab as Space does.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor foreground = Theme::color(selected_ ? ThemeColors::primaryPurple() : ThemeColors::textSecondary());
        if (selected_ || underMouse()) {
            QPainterPath pill;
            pill.addRoundedRect(bounds, tabRadius, tabRadius);
            painter.fillPath(pill, Theme::color(ThemeColors::primaryPurple(selected_ ? 0.1 : 0.05)));
        }
        if (FocusRing::showsOn(*this)) {
            QPen pen(Theme::color(ThemeColors::primaryPurple(0.8)), 2);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), tabRadius - 1, tabRadius - 1);
        }
        const double box = symbolBox();
        const QFontMetrics metrics(font());
        const double contentWidth = box + gap + metrics.horizontalAdvance(text());
        double x = (width() - contentWidth) / 2;
        Symbols::paint(painter, QRectF(x, (height() - box) / 2, box, box), symbol_, foreground);
        x += box + gap;
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            update();
        return QAbstractButton::event(event);
    }

private:
    // The glyph box of a symbol standing in for a 12 px font.
    static double symbolBox() { return SymbolView::glyphBoxForFontSize(symbolSize); }

    QString symbol_;
    bool selected_ = false;
};

} // namespace

ToolTabBar::ToolTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolTabBar"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 16, 16, 16);
    row_->setSpacing(0);
    row_->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ToolTabBar::render(const std::vector<Tab> &tabs)
{
    bool sameLabels = tabs.size() == tabs_.size();
    for (size_t i = 0; sameLabels && i < tabs.size(); ++i)
        sameLabels = tabs[i].label == tabs_[i].label && tabs[i].symbol == tabs_[i].symbol;
    if (!sameLabels) {
        for (QAbstractButton *button : buttons_)
            delete button;
        buttons_.clear();
        for (size_t i = 0; i < tabs.size(); ++i) {
            auto *button = new TabButton(tabs[i].label, tabs[i].symbol);
            button->setObjectName(QStringLiteral("tab-") + tabs[i].label);
            connect(button, &QAbstractButton::clicked, this, [this, i] { emit tabClicked(static_cast<int>(i)); });
            row_->insertWidget(static_cast<int>(i), button);
            buttons_.push_back(button);
        }
    }
    tabs_ = tabs;
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto *button = static_cast<TabButton *>(buttons_[i]);
        button->setSelected(tabs[i].selected);
        button->setAccessibleDescription(tabs[i].selected ? QStringLiteral("selected") : QString());
    }
}

void ToolTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundCard());
}

} // namespace tesmar
