#include "Views/Devices/DeviceDetailPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/Card.h"
#include "Views/Components/SymbolDisc.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/ElidedText.h"
#include "Views/Devices/ActionButton.h"
#include "Views/Devices/DetailRow.h"
#include "Views/Devices/PortBadge.h"

namespace tesmar {

namespace {

// Open ports in as many columns of at least 90 px as fit, 8 px apart.
class PortGrid : public QWidget {
public:
    explicit PortGrid(const std::vector<PortBadge *> &badges) : badges_(badges)
    {
        for (PortBadge *badge : badges_)
            badge->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int rows = (int(badges_.size()) + columns(width) - 1) / columns(width);
        return rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * gap;
    }
    QSize sizeHint() const override { return {PortBadge::minimumWidth * 3 + gap * 2, heightForWidth(PortBadge::minimumWidth * 3 + gap * 2)}; }
    QSize minimumSizeHint() const override { return {PortBadge::minimumWidth, heightForWidth(PortBadge::minimumWidth)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int count = columns(width());
        const double cell = (width() - (count - 1) * gap) / double(count);
        for (std::size_t i = 0; i < badges_.size(); ++i) {
            const int row = int(i) / count;
            const int column = int(i) % count;
            const int x = qRound(column * (cell + gap));
            const int right = qRound(column * (cell + gap) + cell);
            badges_[i]->setGeometry(x, row * (rowHeight() + gap), right - x, rowHeight());
        }
    }

private:
    static constexpr int gap = 8;
    int columns(int width) const { return std::max(1, (width + gap) / (PortBadge::minimumWidth + gap)); }
    int rowHeight() const { return badges_.empty() ? 0 : badges_.front()->sizeHint().height(); }

    std::vector<PortBadge *> badges_;
};

QHBoxLayout *cardTitle(Card *card, const QString &icon, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new SymbolView(icon, 16, ThemeColors::textPrimary()), 0, Qt::AlignVCenter);
    row->addWidget(new ThemedLabel(title, Theme::fontHeadline(), ThemeColors::textPrimary()), 0, Qt::AlignVCenter);
    row->addStretch(1);
    card->contentLayout()->addLayout(row);
    return row;
}

} // namespace

DeviceDetailPanel::DeviceDetailPanel(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("deviceDetailPanel"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] { viewport()->update(); });
}

QString DeviceDetailPanel::nameText() const
{
    auto *name = static_cast<ElidedText *>(nameLabel_);
    return name ? name->text() : QString();
}

void DeviceDetailPanel::setModel(const DeviceDetailModel &model)
{
    if (model_ && *model_ == model)
        return;
    // Only the line under the actions changed: the panel, and the focus on its buttons, stay.
    DeviceDetailModel withoutNotice = model;
    withoutNotice.actionNotice = model_ ? model_->actionNotice : std::nullopt;
    const bool sameDevice = model_ && *model_ == withoutNotice && actionNotice_;
    model_ = model;
    if (!sameDevice)
        rebuild();
    if (actionNotice_) {
        actionNotice_->setText(model.actionNotice.value_or(QString()));
        actionNotice_->setVisible(model.actionNotice.has_value());
    }
}

QString DeviceDetailPanel::actionNoticeText() const
{
    return actionNotice_ && !actionNotice_->isHidden() ? actionNotice_->text() : QString();
}

void DeviceDetailPanel::paintEvent(QPaintEvent *event)
{
    // The secondary background: half strength in the dark appearance, full in the light one.
    QPainter painter(viewport());
    const bool dark = Theme::colorScheme() == ColorScheme::dark;
    painter.fillRect(viewport()->rect(), Theme::color(ThemeColors::backgroundSecondary(dark ? 0.5 : 1.0)));
    painter.end();
    QScrollArea::paintEvent(event);
}

void DeviceDetailPanel::rebuild()
{
    if (QWidget *old = takeWidget())
        old->deleteLater();
    rows_.clear();
    ports_.clear();
    actions_.clear();
    actionNotice_ = nullptr;
    badge_ = nullptr;
    portsCard_ = nullptr;
    nameLabel_ = nullptr;
    if (!model_)
        return;
    const DeviceDetailModel &m = *model_;

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Header
    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *typeBadge = new SymbolDisc(64);
    typeBadge->set(NamedColor{m.typeColor.name, 0.15}, m.typeIcon, m.typeColor, 28, 0.02);
    header->addWidget(typeBadge, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *name = new ElidedText(m.name, Theme::fontHeadline(), ThemeColors::textPrimary());
    name->setObjectName(QStringLiteral("deviceName"));
    nameLabel_ = name;
    nameRow->addWidget(name, 1);
    if (m.currentDeviceBadge) {
        auto *badge = new TextChip(*m.currentDeviceBadge, Theme::font(10, QFont::DemiBold), ThemeColors::white(),
            ThemeColors::primaryPurple(), QMargins(8, 3, 8, 3), 4);
        badge->setObjectName(QStringLiteral("currentDeviceBadge"));
        badge_ = badge;
        nameRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    titles->addLayout(nameRow);
    titles->addWidget(new ThemedLabel(m.typeName, Theme::fontCaption(), ThemeColors::textSecondary()));
    header->addLayout(titles, 1);
    auto *status = new QVBoxLayout;
    status->setSpacing(4);
    auto *dot = new SymbolDisc(10);
    dot->set(m.statusColor);
    status->addWidget(dot, 0, Qt::AlignHCenter);
    auto *statusText = new ThemedLabel(m.statusText, Theme::font(10, QFont::Medium), m.statusColor);
    statusText->setObjectName(QStringLiteral("deviceStatus"));
    status->addWidget(statusText, 0, Qt::AlignHCenter);
    header->addLayout(status);
    column->addLayout(header);

    // Network information
    auto *info = new Card(24);
    info->contentLayout()->setSpacing(16);
    cardTitle(info, m.infoIcon, m.infoTitle);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const DeviceDetailModel::Row &row : m.rows) {
        auto *widget = new DetailRow(row);
        rows->addWidget(widget);
        rows_.push_back(widget);
    }
    info->contentLayout()->addLayout(rows);
    column->addWidget(info);

    // Open ports
    if (m.portsTitle) {
        auto *ports = new Card(24);
        ports->setObjectName(QStringLiteral("openPortsCard"));
        ports->contentLayout()->setSpacing(16);
        cardTitle(ports, m.portsIcon, *m.portsTitle);
        for (const DeviceDetailModel::Port &port : m.ports)
            ports_.push_back(new PortBadge(port));
        ports->contentLayout()->addWidget(new PortGrid(ports_));
        portsCard_ = ports;
        column->addWidget(ports);
    }

    // Quick actions
    auto *actions = new Card(24);
    actions->setObjectName(QStringLiteral("quickActionsCard"));
    actions->contentLayout()->setSpacing(16);
    cardTitle(actions, m.actionsIcon, m.actionsTitle);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (const DeviceDetailModel::Action &action : m.actions) {
        auto *button = new ActionButton(action.title, action.icon);
        connect(button, &QAbstractButton::clicked, this, [this, action] { emit actionTriggered(action); });
        buttons->addWidget(button, 1);
        actions_.push_back(button);
    }
    actions->contentLayout()->addLayout(buttons);
    actionNotice_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::statusWarning());
    actionNotice_->setObjectName(QStringLiteral("actionNotice"));
    actionNotice_->setWordWrap(true);
    actionNotice_->hide();
    actions->contentLayout()->addWidget(actionNotice_);
    column->addWidget(actions);
    column->addStretch(1);

    setWidget(content_);
    content_->setAutoFillBackground(false);
}

} // namespace tesmar
