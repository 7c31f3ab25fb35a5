#include "Views/Diagnostics/DiagnosticsReportTabView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

namespace {

QWidget *sectionWidget(const ReportSectionModel &model)
{
    auto *card = new SoftCard(16);
    card->setObjectName(QStringLiteral("reportSection"));
    card->contentLayout()->setSpacing(8);
    auto *title = new ThemedLabel(model.title, Theme::withWeight(Theme::fontBody(), QFont::DemiBold), ThemeColors::textPrimary());
    title->setObjectName(QStringLiteral("reportSectionTitle"));
    card->contentLayout()->addWidget(title);
    for (const ReportRowModel &row : model.rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(16);
        auto *label = new ThemedLabel(row.label, Theme::fontCaption(), ThemeColors::textSecondary());
        label->setObjectName(QStringLiteral("reportLabel"));
        line->addWidget(label, 0, Qt::AlignTop);
        line->addStretch(1);
        auto *value = new ThemedLabel(row.value, Theme::withWeight(Theme::fontCaption(), QFont::Medium), ThemeColors::textPrimary());
        value->setObjectName(QStringLiteral("reportValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setWordWrap(true);
        line->addWidget(value, 3);
        card->contentLayout()->addLayout(line);
    }
    return card;
}

} // namespace

DiagnosticsReportTabView::DiagnosticsReportTabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reportTab"));
    auto *column = new QVBoxLayout(this);
    // Room around the cards for their shadows, which are drawn into this widget.
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    auto *card = new Card(24);
    card->setObjectName(QStringLiteral("reportCard"));
    card->contentLayout()->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Diagnostics Report"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    copy_ = new SecondaryButton(QStringLiteral("Copy"));
    copy_->setObjectName(QStringLiteral("reportCopyButton"));
    copy_->setSymbol(QStringLiteral("doc.on.doc"));
    copy_->setFont(Theme::fontCaption());
    copy_->setToolTip(QStringLiteral("Copy the report as Markdown"));
    connect(copy_, &QAbstractButton::clicked, this, &DiagnosticsReportTabView::copyRequested);
    header->addWidget(copy_, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(header);
    sections_ = new QVBoxLayout;
    sections_->setSpacing(16);
    card->contentLayout()->addLayout(sections_);
    column->addWidget(card);
}

void DiagnosticsReportTabView::render(const ReportTabModel &m)
{
    if (rendered_ && m == model_)
        return;
    rendered_ = true;
    model_ = m;
    for (QWidget *section : sectionWidgets_)
        delete section;
    sectionWidgets_.clear();
    for (const ReportSectionModel &section : m.sections) {
        QWidget *widget = sectionWidget(section);
        sections_->addWidget(widget);
        sectionWidgets_.push_back(widget);
    }
}

} // namespace tesmar
