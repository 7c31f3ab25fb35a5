#include "Views/Components/NoticeCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/IconTile.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

NoticeCard::NoticeCard(QWidget *parent) : Card(16, parent)
{
    setObjectName(QStringLiteral("noticeCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    icon_ = new IconTile(QStringLiteral("info.circle"), ThemeColors::textSecondary(), 32, 8, 16);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary());
    title_->setWordWrap(true);
    texts->addWidget(title_);
    detail_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    detail_->setWordWrap(true);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    contentLayout()->addLayout(row);
}

void NoticeCard::setNotice(const QString &icon, const NamedColor &color, const QString &title, const QString &detail)
{
    icon_->setSymbol(icon);
    icon_->setColor(color);
    title_->setText(title);
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

QString NoticeCard::titleText() const { return title_->text(); }

QString NoticeCard::detailText() const { return detail_->text(); }

} // namespace tesmar
