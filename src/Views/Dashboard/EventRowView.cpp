#include "Views/Dashboard/EventRowView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/FocusRing.h"
#include "Views/Components/SymbolDisc.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/ElidedText.h"

namespace tesmar {

namespace {

constexpr int rowPadding = 16;
constexpr double cornerRadius = 12;
// The rule under a row starts past the icon: the row's padding, the 40 px circle, and less than the gap.
constexpr double dividerInset = 56;

// "LIVE" in small white capitals on the severity colour.
class LiveBadge : public QWidget {
public:
    explicit LiveBadge(QWidget *parent = nullptr) : QWidget(parent), font_(Theme::font(9, QFont::Bold))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("liveBadge"));
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }
    void setFill(NamedColor fill)
    {
        fill_ = std::move(fill);
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font_);
        return {m.horizontalAdvance(text()) + 10, m.height() + 4};
    }
    static QString text() { return QStringLiteral("LIVE"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(fill_));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setFont(font_);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont font_;
    NamedColor fill_;
};

template <typename W> W *passive(W *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

} // namespace

EventRowView::EventRowView(EventRowModel model, QWidget *parent) : QAbstractButton(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("eventRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(rowPadding, rowPadding, rowPadding, rowPadding);
    row->setSpacing(16);

    auto *badge = new SymbolDisc(40);
    badge_ = badge;
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_ = passive(new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary()));
    title_->setObjectName(QStringLiteral("eventTitle"));
    titleRow->addWidget(title_);
    live_ = new LiveBadge;
    titleRow->addWidget(live_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    details_ = passive(new ElidedText(QString(), Theme::fontCaption(), ThemeColors::textSecondary()));
    details_->setObjectName(QStringLiteral("eventDetails"));
    texts->addWidget(details_);
    row->addLayout(texts, 1);

    auto *times = new QVBoxLayout;
    times->setSpacing(4);
    time_ = passive(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary()));
    time_->setObjectName(QStringLiteral("eventTime"));
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(time_, 0, Qt::AlignRight);
    auto *durationRow = new QHBoxLayout;
    durationRow->setSpacing(4);
    durationRow->addStretch(1);
    timer_ = passive(new SymbolView(QStringLiteral("timer"), 10, ThemeColors::textSecondary()));
    durationRow->addWidget(timer_, 0, Qt::AlignVCenter);
    duration_ = passive(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary()));
    duration_->setObjectName(QStringLiteral("eventDuration"));
    durationRow->addWidget(duration_);
    times->addLayout(durationRow);
    row->addLayout(times);

    dot_ = new SymbolDisc(8);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    // Labels inside a button would draw in the button-text role; they keep their own colours.
    for (QLabel *label : findChildren<QLabel *>())
        label->setForegroundRole(QPalette::WindowText);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    apply();
}

void EventRowView::setModel(EventRowModel model)
{
    if (model == model_)
        return;
    model_ = std::move(model);
    apply();
}

void EventRowView::apply()
{
    static_cast<SymbolDisc *>(badge_)->set(model_.iconBackground(), model_.icon, model_.severityColor, 16);
    title_->setText(model_.title);
    static_cast<LiveBadge *>(live_)->setFill(model_.severityColor);
    live_->setVisible(model_.live);
    details_->setText(model_.subtitle);
    details_->setVisible(!model_.subtitle.isEmpty());
    time_->setText(model_.timeText);
    timer_->setVisible(model_.showsTimer);
    timer_->setColor(model_.durationColor);
    duration_->setText(model_.durationText);
    duration_->setColor(model_.durationColor);
    static_cast<SymbolDisc *>(dot_)->set(model_.severityColor);
    setAccessibleName(model_.title + QStringLiteral(", ") + model_.timeText);
    setAccessibleDescription(model_.subtitle);
    update();
}

bool EventRowView::showsLiveBadge() const
{
    return !live_->isHidden();
}

QSize EventRowView::sizeHint() const
{
    return layout()->sizeHint();
}

QSize EventRowView::minimumSizeHint() const
{
    return layout()->minimumSize();
}

bool EventRowView::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(e);
}

void EventRowView::keyPressEvent(QKeyEvent *event)
{
    if (!FocusRing::activateOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

void EventRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const auto tint = [&](const QColor &color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    };
    tint(Theme::color(model_.rowBackground()));
    if (isDown())
        tint(Theme::color(ThemeColors::primaryPurple(0.08)));
    else if (underMouse() && !model_.selected)
        tint(Theme::color(ThemeColors::primaryPurple(0.03)));
    if (FocusRing::showsOn(*this))
        FocusRing::paint(painter, bounds, cornerRadius);
    if (model_.showsDivider && !model_.selected) {
        // A hairline under the row, inset on the leading side to start under the texts.
        painter.fillRect(QRectF(dividerInset, bounds.bottom() - 1, bounds.width() - dividerInset - rowPadding, 1),
            Theme::borderSubtle());
    }
}

} // namespace tesmar
