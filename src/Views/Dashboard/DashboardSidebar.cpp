#include "Views/Dashboard/DashboardSidebar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Views/Components/ArrowKeyFocus.h"
#include "Views/Components/Divider.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Dashboard/TintedPanel.h"

namespace tesmar {

DashboardSidebar::DashboardSidebar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardSidebar"));
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(8);
    auto *logo = new SymbolView(QStringLiteral("waveform.path.ecg"), 18, ThemeColors::primaryPurple());
    logo->setWeight(0.03);
    header->addWidget(logo);
    header->addWidget(new ThemedLabel(QStringLiteral("Tesmar"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    auto *badge = new TintedPanel(ThemeColors::primaryPurple(), 4);
    badge->contentLayout()->setContentsMargins(6, 2, 6, 2);
    badge->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Beta"), Theme::font(9, QFont::Bold), ThemeColors::white()));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(badge, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(new Divider);

    // The tabs by category.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tabs take focus themselves; the list scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(list);
    sections->setContentsMargins(8, 8, 8, 8);
    sections->setSpacing(8);
    // Up and Down go from tab to tab and stop at the first and the last. A click moves the focus
    // too (without a ring), so the keys go on from the tab the mouse chose.
    auto *arrows = new ArrowKeyFocus(this);
    for (const DashboardFrameModel::Section &section : DashboardPresenter::sidebar(DashboardTab::overview)) {
        auto *group = new QVBoxLayout;
        group->setSpacing(4);
        auto *heading = new ThemedLabel(section.heading, Theme::font(10, QFont::DemiBold), ThemeColors::textSecondary(0.7));
        heading->setContentsMargins(8, 8, 8, 0);
        group->addWidget(heading);
        headings_ << section.heading;
        for (const DashboardFrameModel::Button &b : section.buttons) {
            auto *button = new RowButton(QMargins(8, 6, 8, 6), 16);
            button->setObjectName(QStringLiteral("sidebarButton"));
            button->setFocusPolicy(Qt::StrongFocus);
            arrows->add(button);
            button->setAccessibleName(b.title);
            button->setToolTip(b.title);
            auto *icon = button->add(new SymbolView(b.icon, 13, b.color));
            icon->setFixedWidth(20);
            auto *title = button->add(new ThemedLabel(b.title, Theme::fontBody(), b.color));
            button->addStretch();
            const DashboardTab tab = b.tab;
            connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabSelected(tab); });
            group->addWidget(button);
            buttons_[tab] = {button, icon, title};
        }
        sections->addLayout(group);
    }
    sections->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(scroll, 1);
    column->addWidget(new Divider);

    // Footer: the status.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    statusDot_ = new TintedPanel(ThemeColors::textSecondary(), 4);
    statusDot_->setFixedSize(8, 8);
    footer->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusText_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    statusText_->setObjectName(QStringLiteral("sidebarStatus"));
    footer->addWidget(statusText_);
    footer->addStretch(1);
    column->addLayout(footer);

    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void DashboardSidebar::render(const DashboardFrameModel &model)
{
    for (const DashboardFrameModel::Section &section : model.sections) {
        for (const DashboardFrameModel::Button &b : section.buttons) {
            const auto it = buttons_.find(b.tab);
            if (it == buttons_.end())
                continue;
            it->second.button->setBackground(b.background);
            it->second.icon->setColor(b.color);
            it->second.title->setColor(b.color);
            it->second.button->setAccessibleDescription(b.selected ? QStringLiteral("selected") : QString());
        }
    }
    statusDot_->setFill(model.footerColor);
    statusText_->setText(model.footerText);
}

QAbstractButton *DashboardSidebar::button(DashboardTab tab) const
{
    const auto it = buttons_.find(tab);
    return it == buttons_.end() ? nullptr : it->second.button;
}

QString DashboardSidebar::footerText() const { return statusText_->text(); }

QStringList DashboardSidebar::headings() const { return headings_; }

void DashboardSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundCard());
}

} // namespace tesmar
