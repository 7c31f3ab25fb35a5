#include "Views/Components/HistoryNoticeView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/IconTile.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

HistoryNoticeView::HistoryNoticeView(QWidget *parent) : FilledPanel(ThemeColors::statusWarning(0.12), 12, parent)
{
    setObjectName(QStringLiteral("historyNotice"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    icon_ = new IconTile(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::statusWarning());
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::DemiBold), ThemeColors::textPrimary());
    title_->setObjectName(QStringLiteral("historyNoticeTitle"));
    detail_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    detail_->setObjectName(QStringLiteral("historyNoticeDetail"));
    detail_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    hide();
}

void HistoryNoticeView::render(const std::optional<HistoryNoticeModel> &model)
{
    setVisible(model.has_value());
    if (!model)
        return;
    NamedColor fill = model->color;
    fill.opacity = 0.12;
    setFill(fill);
    icon_->setSymbol(model->icon);
    icon_->setColor(model->color);
    title_->setText(model->title);
    detail_->setText(model->detail);
}

QString HistoryNoticeView::titleText() const { return title_->text(); }

QString HistoryNoticeView::detailText() const { return detail_->text(); }

} // namespace tesmar
