#include "Views/Components/ToolScreenHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {

ToolScreenHeader::ToolScreenHeader(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolScreenHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new ThemedLabel(title, Theme::fontTitle(), ThemeColors::white());
    title_->setObjectName(QStringLiteral("toolScreenTitle"));
    subtitle_ = new ThemedLabel(subtitle, Theme::fontCaption(), ThemeColors::white(0.8));
    subtitle_->setObjectName(QStringLiteral("toolScreenSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts);
    row->addStretch(1);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(12);
    row->addLayout(trailing_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QString ToolScreenHeader::title() const { return title_->text(); }

QString ToolScreenHeader::subtitle() const { return subtitle_->text(); }

void ToolScreenHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::heroGradient(QRectF(rect())));
}

} // namespace tesmar
