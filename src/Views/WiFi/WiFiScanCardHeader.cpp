#include "Views/WiFi/WiFiScanCardHeader.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/WiFi/WiFiScanButton.h"

namespace tesmar {

WiFiScanCardHeader::WiFiScanCardHeader(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->addWidget(new ThemedLabel(title, Theme::fontHeadline(), ThemeColors::textPrimary()));
    row->addStretch(1);
    count_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    count_->setObjectName(QStringLiteral("networkCount"));
    count_->hide();
    row->addWidget(count_);
    button_ = new WiFiScanButton;
    connect(button_, &QAbstractButton::clicked, this, &WiFiScanCardHeader::scanRequested);
    row->addWidget(button_);
    column->addLayout(row);
    note_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    note_->setObjectName(QStringLiteral("scanNote"));
    note_->setWordWrap(true);
    note_->hide();
    column->addWidget(note_);
}

void WiFiScanCardHeader::render(const ScanButtonModel &scan, const std::optional<QString> &count)
{
    button_->render(scan);
    note_->setText(scan.note.value_or(QString()));
    note_->setVisible(scan.note.has_value());
    count_->setText(count.value_or(QString()));
    count_->setVisible(count.has_value());
}

QString WiFiScanCardHeader::countText() const { return count_->text(); }

QString WiFiScanCardHeader::scanNote() const { return note_->isHidden() ? QString() : note_->text(); }

} // namespace tesmar
