#include "Views/Settings/SettingsSidebar.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/ArrowKeyFocus.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/RowButton.h"

namespace tesmar {

SettingsSidebar::SettingsSidebar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsSidebar"));
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(2);

    const SettingsSidebarModel model = SettingsWindowPresenter::sidebar(SettingsTab::general);
    // Up and Down go from tab to tab and stop at the first and the last (the reset button is
    // reached by Tab). A click moves the focus too (without a ring), so the keys go on from the
    // tab the mouse chose.
    auto *arrows = new ArrowKeyFocus(this);
    for (const SettingsSidebarModel::Tab &tab : model.tabs) {
        auto *button = new RowButton(QMargins(16, 8, 16, 8), 16);
        button->setObjectName(QStringLiteral("settingsTab-") + tab.title);
        button->setAccessibleName(tab.title);
        button->setFocusPolicy(Qt::StrongFocus);
        arrows->add(button);
        auto *icon = button->add(new SymbolView(tab.icon, 14, tab.color));
        icon->setFixedWidth(20);
        auto *title = button->add(new ThemedLabel(tab.title, Theme::fontBody(), tab.color));
        button->addStretch();
        const SettingsTab which = tab.tab;
        connect(button, &QAbstractButton::clicked, this, [this, which] { emit tabSelected(which); });
        column->addWidget(button);
        buttons_[which] = {button, icon, title};
    }
    column->addStretch(1);

    reset_ = new RowButton(QMargins(16, 16, 16, 16), 12);
    reset_->setObjectName(QStringLiteral("resetToDefaults"));
    reset_->setAccessibleName(model.resetTitle);
    reset_->add(new SymbolView(model.resetIcon, 12, ThemeColors::textSecondary()));
    reset_->add(new ThemedLabel(model.resetTitle, Theme::fontCaption(), ThemeColors::textSecondary()));
    reset_->addStretch();
    connect(reset_, &QAbstractButton::clicked, this, &SettingsSidebar::resetRequested);
    column->addWidget(reset_);

    render(model);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsSidebar::render(const SettingsSidebarModel &model)
{
    for (const SettingsSidebarModel::Tab &tab : model.tabs) {
        const auto it = buttons_.find(tab.tab);
        if (it == buttons_.end())
            continue;
        it->second.button->setBackground(tab.background);
        it->second.icon->setColor(tab.color);
        it->second.title->setColor(tab.color);
        it->second.button->setAccessibleDescription(tab.selected ? QStringLiteral("selected") : QString());
    }
}

QAbstractButton *SettingsSidebar::button(SettingsTab tab) const
{
    const auto it = buttons_.find(tab);
    return it == buttons_.end() ? nullptr : it->second.button;
}

QAbstractButton *SettingsSidebar::resetButton() const { return reset_; }

void SettingsSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundCard());
}

} // namespace tesmar
