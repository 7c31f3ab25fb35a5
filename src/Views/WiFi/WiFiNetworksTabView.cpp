#include "Views/WiFi/WiFiNetworksTabView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/DividedList.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/ElidedText.h"
#include "Views/WiFi/WiFiScanCardHeader.h"

namespace tesmar {

namespace {

// Four bars, 4 px wide and 8, 12, 16 and 20 px high, standing on a common base; unlit bars are
// drawn in the border colour so they show on the card in both appearances.
class SignalBars : public QWidget {
public:
    explicit SignalBars(int lit) : lit_(lit)
    {
        setFixedSize(24, 20);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            const double barHeight = 4.0 * i + 8.0;
            painter.setBrush(i < lit_ ? Theme::statusGood() : Theme::borderSubtle());
            painter.drawRect(QRectF(i * 6.0, height() - barHeight, 4, barHeight));
        }
    }

private:
    int lit_;
};

QWidget *networkRow(const NetworkRowModel &model)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("networkRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    auto *bars = new SignalBars(model.litBars);
    bars->setAccessibleName(QStringLiteral("%1 of 4 bars").arg(model.litBars));
    layout->addWidget(bars, 0, Qt::AlignVCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    auto *name = new ElidedText(model.ssid,
        Theme::withWeight(Theme::fontBody(), model.isCurrent ? QFont::Bold : QFont::Normal), ThemeColors::textPrimary());
    name->setObjectName(QStringLiteral("networkName"));
    title->addWidget(name);
    if (model.isCurrent) {
        auto *badge = new TextChip(QStringLiteral("Connected"), Theme::font(9, QFont::DemiBold), ThemeColors::statusGood(),
            ThemeColors::statusGood(0.15), QMargins(6, 2, 6, 2), 4);
        badge->setObjectName(QStringLiteral("connectedBadge"));
        title->addWidget(badge, 0, Qt::AlignVCenter);
    }
    title->addStretch(1);
    names->addLayout(title);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(16);
    for (const QString &fact : {model.channelText, model.bandText, model.securityText})
        facts->addWidget(new ThemedLabel(fact, Theme::fontCaption(), ThemeColors::textSecondary()));
    facts->addStretch(1);
    names->addLayout(facts);
    layout->addLayout(names, 1);

    auto *level = new QVBoxLayout;
    level->setSpacing(2);
    auto *dbm = new ThemedLabel(model.dbmText, Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
    dbm->setAlignment(Qt::AlignRight);
    level->addWidget(dbm);
    auto *percent = new ThemedLabel(model.percentText, Theme::fontCaption(), ThemeColors::textSecondary());
    percent->setAlignment(Qt::AlignRight);
    level->addWidget(percent);
    layout->addLayout(level);
    return row;
}

} // namespace

WiFiNetworksTabView::WiFiNetworksTabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wifiNetworksTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto *card = new Card(24);
    card->setObjectName(QStringLiteral("nearbyNetworksCard"));
    QVBoxLayout *c = card->contentLayout();
    c->setSpacing(16);
    header_ = new WiFiScanCardHeader(QStringLiteral("Nearby Networks"));
    connect(header_, &WiFiScanCardHeader::scanRequested, this, &WiFiNetworksTabView::scanRequested);
    c->addWidget(header_);

    empty_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    empty_->setObjectName(QStringLiteral("networksEmpty"));
    empty_->setAlignment(Qt::AlignHCenter);
    empty_->setContentsMargins(0, 32, 0, 32);
    c->addWidget(empty_);
    list_ = new DividedList;
    c->addWidget(list_);
    column->addWidget(card);
}

void WiFiNetworksTabView::render(const NetworksTabModel &model, const ScanButtonModel &scan)
{
    header_->render(scan, model.countText);
    empty_->setText(model.emptyText);
    empty_->setVisible(model.rows.empty());
    list_->setVisible(!model.rows.empty());
    if (model.rows == shown_)
        return;
    std::vector<QWidget *> rows;
    for (const NetworkRowModel &row : model.rows)
        rows.push_back(networkRow(row));
    list_->setRows(rows);
    shown_ = model.rows;
}

int WiFiNetworksTabView::shownRows() const { return list_->rowCount(); }

int WiFiNetworksTabView::shownDividers() const { return list_->dividerCount(); }

QString WiFiNetworksTabView::countText() const { return header_->countText(); }

WiFiScanButton *WiFiNetworksTabView::scanButton() const { return header_->scanButton(); }

QString WiFiNetworksTabView::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

} // namespace tesmar
