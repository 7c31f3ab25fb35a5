#include "Views/Dashboard/EventDetailView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/Divider.h"
#include "Views/Components/RoundedContainer.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/CloseButton.h"

namespace tesmar {

namespace {

// The likely-cause box: a soft card whose tint follows the event shown.
class CauseBox : public RoundedContainer {
public:
    explicit CauseBox(NamedColor tint, QWidget *parent = nullptr) : RoundedContainer(16, parent), tint_(std::move(tint))
    {
        refreshAppearance();
    }
    void setTint(NamedColor tint)
    {
        if (tint == tint_)
            return;
        tint_ = std::move(tint);
        refreshAppearance();
    }

protected:
    ContainerAppearance appearanceFor(ColorScheme scheme) const override { return ContainerAppearance::softCard(scheme, tint_); }

private:
    NamedColor tint_;
};

} // namespace

EventDetailView::EventDetailView(EventDetailModel model, QWidget *parent) : Card(24, parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("eventDetail"));
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    icon_ = new SymbolView(QString(), 24, ThemeColors::textSecondary());
    icon_->setWeight(0.03);
    titleRow->addWidget(icon_, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary());
    title_->setObjectName(QStringLiteral("detailTitle"));
    titles->addWidget(title_);
    auto *subtitle = new QHBoxLayout;
    subtitle->setSpacing(6);
    severity_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    severity_->setObjectName(QStringLiteral("detailSeverity"));
    subtitle->addWidget(severity_);
    subtitle->addWidget(new ThemedLabel(QStringLiteral("\u2022"), Theme::fontCaption(), ThemeColors::textSecondary()));
    cause_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    cause_->setObjectName(QStringLiteral("detailCause"));
    subtitle->addWidget(cause_);
    subtitle->addStretch(1);
    titles->addLayout(subtitle);
    titleRow->addLayout(titles, 1);
    closeButton_ = new CloseButton(QStringLiteral("Close"));
    closeButton_->setObjectName(QStringLiteral("detailCloseButton"));
    connect(closeButton_, &QAbstractButton::clicked, this, &EventDetailView::closeRequested);
    titleRow->addWidget(closeButton_, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    column->addWidget(new Divider);

    facts_ = new QVBoxLayout;
    facts_->setSpacing(8);
    column->addLayout(facts_);

    causeBox_ = new CauseBox(model_.causeTint);
    causeBox_->setObjectName(QStringLiteral("likelyCauseBox"));
    QVBoxLayout *box = causeBox_->contentLayout();
    box->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    bulb_ = new SymbolView(QStringLiteral("lightbulb"), 13, ThemeColors::textSecondary());
    heading->addWidget(bulb_, 0, Qt::AlignVCenter);
    causeHeading_ = new ThemedLabel(QString(), Theme::withWeight(Theme::fontCaption(), QFont::DemiBold), ThemeColors::textPrimary());
    heading->addWidget(causeHeading_);
    heading->addStretch(1);
    box->addLayout(heading);
    causeDescription_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textPrimary());
    causeDescription_->setObjectName(QStringLiteral("causeDescription"));
    causeDescription_->setWordWrap(true);
    box->addWidget(causeDescription_);
    causeSuggestion_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    causeSuggestion_->setObjectName(QStringLiteral("causeSuggestion"));
    causeSuggestion_->setWordWrap(true);
    box->addWidget(causeSuggestion_);
    column->addWidget(causeBox_);

    apply();
}

void EventDetailView::setModel(EventDetailModel model)
{
    if (model == model_)
        return;
    model_ = std::move(model);
    apply();
}

void EventDetailView::apply()
{
    icon_->setSymbol(model_.icon);
    icon_->setColor(model_.severityColor);
    title_->setText(model_.title);
    severity_->setText(model_.severityText);
    severity_->setColor(model_.severityColor);
    cause_->setText(model_.causeText);

    while (QLayoutItem *item = facts_->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    for (const EventDetailModel::Row &row : model_.rows) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("detailRow"));
        line->setProperty("label", row.label);
        line->setProperty("value", row.value);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new ThemedLabel(row.label, Theme::fontCaption(), ThemeColors::textSecondary()));
        layout->addStretch(1);
        auto *value = new ThemedLabel(row.value, Theme::fontBody(), ThemeColors::textPrimary());
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(value);
        facts_->addWidget(line);
    }

    static_cast<CauseBox *>(causeBox_)->setTint(model_.causeTint);
    bulb_->setColor(model_.severityColor);
    causeHeading_->setText(model_.causeHeading);
    causeDescription_->setText(model_.causeDescription);
    causeSuggestion_->setText(model_.causeSuggestion);
}

QStringList EventDetailView::shownRows() const
{
    QStringList rows;
    for (int i = 0; i < facts_->count(); ++i) {
        if (const QWidget *w = facts_->itemAt(i)->widget())
            rows << w->property("label").toString() + QStringLiteral(": ") + w->property("value").toString();
    }
    return rows;
}

} // namespace tesmar
