#include "Views/WiFi/WiFiTabBar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Views/Components/Theme.h"
#include "Views/Dashboard/SymbolChip.h"

namespace tesmar {

WiFiTabBar::WiFiTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wifiTabBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    for (WiFiTab tab : allCases<WiFiTab>()) {
        auto *chip = new SymbolChip(icon(tab), text(tab), SymbolChip::Look{QMargins(16, 8, 16, 8), 16, 6, 12});
        chip->setObjectName(QStringLiteral("tab-") + text(tab));
        connect(chip, &QAbstractButton::clicked, this, [this, tab] { emit tabActivated(tab); });
        row->addWidget(chip);
        chips_.emplace_back(tab, chip);
    }
    row->addStretch(1);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    setSelectedTab(WiFiTab::signal);
}

void WiFiTabBar::setSelectedTab(WiFiTab tab)
{
    for (const auto &[t, chip] : chips_)
        chip->setSelected(t == tab);
}

SymbolChip *WiFiTabBar::chip(WiFiTab tab) const
{
    for (const auto &[t, chip] : chips_)
        if (t == tab)
            return chip;
    return nullptr;
}

void WiFiTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundCard());
}

} // namespace tesmar
