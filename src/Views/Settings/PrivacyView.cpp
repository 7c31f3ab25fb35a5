#include "Views/Settings/PrivacyView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/Divider.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

namespace {

ThemedLabel *wrapping(const QString &text, const QFont &font, NamedColor color)
{
    auto *label = new ThemedLabel(text, font, std::move(color));
    label->setWordWrap(true);
    return label;
}

QLayout *rowFor(const PrivacyPageModel::Row &row)
{
    using Kind = PrivacyPageModel::Row::Kind;
    auto *layout = new QHBoxLayout;
    switch (row.kind) {
    case Kind::item: {
        layout->setSpacing(16);
        auto *icon = new SymbolView(row.icon, 12, row.iconColor);
        icon->setFixedWidth(16);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(wrapping(row.title, Theme::fontBody(), ThemeColors::textPrimary()));
        texts->addWidget(wrapping(row.text, Theme::fontCaption(), ThemeColors::textSecondary()));
        layout->addLayout(texts, 1);
        break;
    }
    case Kind::notice: {
        layout->setSpacing(16);
        layout->addWidget(new SymbolView(row.icon, 15, row.iconColor), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(wrapping(row.title, Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary()));
        texts->addWidget(wrapping(row.text, Theme::fontCaption(), ThemeColors::textSecondary()));
        layout->addLayout(texts, 1);
        break;
    }
    case Kind::notCollected: {
        layout->setSpacing(8);
        auto *icon = new SymbolView(row.icon, 10, row.iconColor);
        icon->setWeight(0.05);
        icon->setFixedWidth(16);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
        layout->addWidget(wrapping(row.text, Theme::fontCaption(), ThemeColors::textSecondary()), 1);
        break;
    }
    }
    return layout;
}

} // namespace

PrivacyView::PrivacyView(PrivacyPageModel model, QWidget *parent) : QWidget(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("privacy"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto *hero = new QHBoxLayout;
    hero->setSpacing(16);
    hero->addWidget(new SymbolView(model_.heroIcon, 32, ThemeColors::primaryPurple()), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ThemedLabel(model_.title, Theme::fontTitle(), ThemeColors::textPrimary()));
    titles->addWidget(new ThemedLabel(model_.subtitle, Theme::fontBody(), ThemeColors::textSecondary()));
    hero->addLayout(titles, 1);
    column->addLayout(hero);
    column->addWidget(new Divider);

    for (const PrivacyPageModel::Section &section : model_.sections) {
        auto *card = new SoftCard(16);
        card->setObjectName(QStringLiteral("section-") + section.title);
        card->contentLayout()->setSpacing(16);
        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        auto *icon = new SymbolView(section.icon, 14, ThemeColors::primaryPurple());
        icon->setWeight(0.03);
        header->addWidget(icon, 0, Qt::AlignVCenter);
        header->addWidget(new ThemedLabel(section.title, Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary()), 1);
        card->contentLayout()->addLayout(header);
        for (const PrivacyPageModel::Row &row : section.rows)
            card->contentLayout()->addLayout(rowFor(row));
        column->addWidget(card);
    }

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 16, 0, 0);
    footer->setSpacing(8);
    footer->addStretch(1);
    footer->addWidget(new SymbolView(model_.footerIcon, 12, ThemeColors::statusGood()), 0, Qt::AlignVCenter);
    footer->addWidget(new ThemedLabel(model_.footerText, Theme::fontCaption(), ThemeColors::textSecondary()), 0, Qt::AlignVCenter);
    footer->addStretch(1);
    column->addLayout(footer);
    column->addStretch(1);
}

} // namespace tesmar
