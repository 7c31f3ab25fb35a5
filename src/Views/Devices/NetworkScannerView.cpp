#include "Views/Devices/NetworkScannerView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/Gui/UrlOpener.h"
#include "Views/Components/Divider.h"
#include "Views/Components/FilledPanel.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/ScrollIntoView.h"
#include "Views/Components/SearchBox.h"
#include "Views/Components/SymbolDisc.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/SymbolButton.h"
#include "Views/Devices/DeviceCard.h"
#include "Views/Devices/DeviceDetailPanel.h"
#include "Views/Devices/FilterChip.h"
#include "Views/Devices/NetworkScannerHeader.h"
#include "Views/Devices/PaintedButton.h"

namespace tesmar {

namespace {

bool isDark() { return Theme::colorScheme() == ColorScheme::dark; }

// The search field's and sort menu's surface: the secondary background with a subtle border in
// the dark appearance, the card colour without a visible border in the light one. Focus draws the
// border in the accent colour.
void paintControlSurface(QPainter &painter, const QRectF &bounds, double radius, bool focused)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(isDark() ? ThemeColors::backgroundSecondary() : ThemeColors::backgroundCard()));
    painter.drawRoundedRect(bounds, radius, radius);
    if (focused) {
        painter.setPen(QPen(Theme::color(ThemeColors::primaryPurple(0.6)), 1.5));
    } else if (isDark()) {
        painter.setPen(QPen(Theme::color(ThemeColors::borderSubtle()), 1));
    } else {
        return;
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
}

// A widget that fills itself with one catalogue colour.
class Surface : public QWidget {
public:
    explicit Surface(NamedColor fill) : fill_(std::move(fill))
    {
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(fill_));
    }

private:
    NamedColor fill_;
};

// The sort menu's face: the order's symbol and name, and a chevron.
class SortButton : public PaintedButton {
public:
    SortButton() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

    void setChoice(const QString &text, const QString &icon)
    {
        if (text == this->text() && icon == icon_)
            return;
        icon_ = icon;
        setText(text);
        setAccessibleName(QStringLiteral("Sort by ") + text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelFont());
        const int glyph = qRound(SymbolView::glyphBoxForFontSize(13));
        const int chevron = qRound(SymbolView::glyphBoxForFontSize(10));
        return {12 + glyph + 6 + metrics.horizontalAdvance(text()) + 6 + chevron + 12, std::max(glyph, metrics.height()) + 16};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF bounds(rect());
        paintControlSurface(painter, bounds, 8, false);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::color(ThemeColors::primaryPurple(isDown() ? 0.12 : 0.06)));
            painter.drawRoundedRect(bounds, 8, 8);
        }
        const QColor content = Theme::textPrimary();
        const double glyph = SymbolView::glyphBoxForFontSize(13);
        const double chevron = SymbolView::glyphBoxForFontSize(10);
        double x = 12;
        Symbols::paint(painter, QRectF(x, bounds.center().y() - glyph / 2, glyph, glyph), icon_, content);
        x += glyph + 6;
        painter.setFont(labelFont());
        painter.setPen(content);
        const double textWidth = QFontMetricsF(labelFont()).horizontalAdvance(text());
        painter.drawText(QRectF(x, 0, textWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + 6;
        Symbols::paint(painter, QRectF(x, bounds.center().y() - chevron / 2, chevron, chevron), QStringLiteral("chevron.down"),
            content, 0.03);
        paintFocusRing(painter, bounds, 8);
    }

private:
    static QFont labelFont() { return Theme::font(13, QFont::Medium); }
    QString icon_;
};

// The chips in one row that scrolls sideways (also with an ordinary wheel) without scroll bars.
class ChipStrip : public QScrollArea {
public:
    ChipStrip()
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
        event->accept();
    }
};

// A warning line: a triangle and the text in the warning colour on a tint of it.
QWidget *warningRow(ThemedLabel *&text, const QString &name)
{
    auto *row = new FilledPanel(ThemeColors::statusWarning(0.1), 10);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    layout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, ThemeColors::statusWarning()), 0,
        Qt::AlignVCenter);
    text = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::statusWarning());
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return row;
}

} // namespace

NetworkScannerView::NetworkScannerView(QWidget *parent) : NetworkScannerView(Options{}, parent) {}

NetworkScannerView::NetworkScannerView(Options options, QWidget *parent)
    : QWidget(parent), options_(std::move(options)),
      scanner_(std::make_unique<NetworkScannerService>(options_.scanner)),
      clock_(options_.scanner.clock ? *options_.scanner.clock : static_cast<TimeProviding &>(SystemTimeProvider::shared())),
      refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("networkScanner"));
    if (!options_.openUrl)
        options_.openUrl = [](const QUrl &url, std::function<void(bool)> done) { UrlOpener().open(url, std::move(done)); };
    if (!options_.copyText)
        options_.copyText = [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        };
    build();

    for (auto signal : {&NetworkScannerService::discoveredDevicesChanged, &NetworkScannerService::isScanningChanged,
             &NetworkScannerService::scanProgressChanged, &NetworkScannerService::scanStatusChanged,
             &NetworkScannerService::lastScanTimeChanged, &NetworkScannerService::errorMessageChanged,
             &NetworkScannerService::scanNoticeChanged})
        connect(scanner_.get(), signal, this, [this] { refresh_.schedule(); });
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));

    lastScanTimer_.setSingleShot(true);
    connect(&lastScanTimer_, &QTimer::timeout, this, &NetworkScannerView::refresh);
    refresh();
}

NetworkScannerView::~NetworkScannerView() = default;

void NetworkScannerView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new NetworkScannerHeader;
    connect(header_, &NetworkScannerHeader::scanClicked, scanner_.get(), &NetworkScannerService::startScan);
    connect(header_, &NetworkScannerHeader::stopClicked, scanner_.get(), &NetworkScannerService::cancelScan);
    column->addWidget(header_);

    content_ = new QStackedWidget;
    emptyState_ = buildEmptyState();
    mainArea_ = buildMainArea();
    content_->addWidget(emptyState_);
    content_->addWidget(mainArea_);
    column->addWidget(content_, 1);
}

QWidget *NetworkScannerView::buildEmptyState()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("scannerEmptyState"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(24);
    column->addStretch(1);
    auto *emblem = new SymbolDisc(120);
    emblem->set(ThemeColors::primaryPurple(0.1), QStringLiteral("network"), ThemeColors::primaryPurple(), 48, 0);
    column->addWidget(emblem, 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *title = new ThemedLabel(QString(), Theme::fontTitle(), ThemeColors::textPrimary());
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    auto *message = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    message->setObjectName(QStringLiteral("emptyMessage"));
    message->setAlignment(Qt::AlignHCenter);
    texts->addWidget(message);
    column->addLayout(texts);

    emptyWarning_ = warningRow(emptyWarningText_, QStringLiteral("emptyWarning"));
    emptyWarning_->setMaximumWidth(560);
    column->addWidget(emptyWarning_, 0, Qt::AlignHCenter);

    startButton_ = new PrimaryButton;
    startButton_->setObjectName(QStringLiteral("startScanButton"));
    startButton_->setAutoDefault(true); // Return starts the scan too
    connect(startButton_, &QAbstractButton::clicked, scanner_.get(), &NetworkScannerService::startScan);
    column->addWidget(startButton_, 0, Qt::AlignHCenter);
    auto *note = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    note->setObjectName(QStringLiteral("emptyNote"));
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    column->addStretch(1);
    return page;
}

QWidget *NetworkScannerView::buildToolbar()
{
    // The search field and the order on the first line, the type chips on the second: the list
    // column is narrow beside the detail side, and a chip that is scrolled away is no choice.
    auto *bar = new Surface(ThemeColors::backgroundCard());
    bar->setObjectName(QStringLiteral("scannerToolbar"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("deviceSearch"));
    auto *clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 13, ThemeColors::textSecondary());
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setAccessibleName(QStringLiteral("Clear search"));
    clearSearch_ = clear;
    connect(clear, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        presenter_.setSearchText(text);
        refresh();
    });
    auto *searchBox = new SearchBox(
        search_, [](QPainter &painter, const QRectF &bounds, bool focused) { paintControlSurface(painter, bounds, 10, focused); },
        QMargins(10, 6, 6, 6), 8, clear);
    searchBox->setMinimumWidth(180);
    row->addWidget(searchBox, 1);

    auto *sort = new SortButton;
    sort->setObjectName(QStringLiteral("sortButton"));
    sortButton_ = sort;
    sortMenu_ = new QMenu(this);
    sortMenu_->setObjectName(QStringLiteral("sortMenu"));
    for (NetworkScannerPresenter::SortOption option : allCases<NetworkScannerPresenter::SortOption>()) {
        QAction *action = sortMenu_->addAction(Symbols::icon(icon(option), 16, Theme::textPrimary()), text(option));
        connect(action, &QAction::triggered, this, [this, option] {
            presenter_.setSortBy(option);
            refresh();
        });
    }
    connect(sort, &QAbstractButton::clicked, this, [this] {
        sortMenu_->popup(sortButton_->mapToGlobal(QPoint(0, sortButton_->height() + 4)));
    });
    row->addWidget(sort, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto *strip = new ChipStrip;
    strip->setObjectName(QStringLiteral("chipStrip"));
    auto *chipHost = new QWidget;
    chipHost->setAutoFillBackground(false);
    chipRow_ = new QHBoxLayout(chipHost);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(8);
    chipRow_->addStretch(1);
    strip->setWidget(chipHost);
    chipHost->setAutoFillBackground(false);
    chipStrip_ = strip;
    column->addWidget(strip);
    return bar;
}

QWidget *NetworkScannerView::buildMainArea()
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("scannerMainArea"));
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *listColumn = new QVBoxLayout;
    listColumn->setSpacing(0);
    listColumn->addWidget(buildToolbar());
    listColumn->addWidget(new Divider(Qt::Horizontal));

    auto *noticeHost = new QWidget;
    auto *noticeLayout = new QVBoxLayout(noticeHost);
    noticeLayout->setContentsMargins(16, 12, 16, 0);
    noticeLayout->addWidget(warningRow(noticeText_, QStringLiteral("sweepNotice")));
    notice_ = noticeHost;
    listColumn->addWidget(notice_);

    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("deviceList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    auto *cardsHost = new QWidget;
    cardsHost->setAutoFillBackground(false);
    cardColumn_ = new QVBoxLayout(cardsHost);
    // 16 around the cards, less the room each card keeps for its shadow and the gap.
    const QMargins m = DeviceCard::shapeMargins;
    cardColumn_->setContentsMargins(16 - m.left(), 16 - m.top(), 16 - m.right(), 16 - m.bottom());
    cardColumn_->setSpacing(0);
    cardColumn_->addStretch(1);
    list_->setWidget(cardsHost);
    cardsHost->setAutoFillBackground(false);
    listColumn->addWidget(list_, 1);
    row->addLayout(listColumn, 1);

    row->addWidget(new Divider(Qt::Vertical));

    detailSide_ = new QStackedWidget;
    detailSide_->setObjectName(QStringLiteral("detailSide"));
    detailSide_->setFixedWidth(380);
    auto *prompt = new Surface(ThemeColors::backgroundSecondary(0.5));
    prompt->setObjectName(QStringLiteral("emptyDetail"));
    auto *promptColumn = new QVBoxLayout(prompt);
    promptColumn->setSpacing(16);
    promptColumn->addStretch(1);
    const EmptyDetailModel empty = DeviceDetailPresenter::emptyDetail();
    auto *arrow = new SymbolView(empty.icon, 40, ThemeColors::textSecondary(0.4));
    promptColumn->addWidget(arrow, 0, Qt::AlignHCenter);
    auto *promptTitle = new ThemedLabel(empty.title, Theme::fontHeadline(), ThemeColors::textSecondary());
    promptTitle->setAlignment(Qt::AlignHCenter);
    promptColumn->addWidget(promptTitle);
    auto *promptText = new ThemedLabel(empty.text, Theme::fontCaption(), ThemeColors::textSecondary(0.7));
    promptText->setAlignment(Qt::AlignHCenter);
    promptColumn->addWidget(promptText);
    promptColumn->addStretch(1);
    emptyDetail_ = prompt;
    detail_ = new DeviceDetailPanel;
    connect(detail_, &DeviceDetailPanel::actionTriggered, this, &NetworkScannerView::runAction);
    detailSide_->addWidget(emptyDetail_);
    detailSide_->addWidget(detail_);
    row->addWidget(detailSide_);
    return area;
}

void NetworkScannerView::refresh()
{
    refresh_.markCurrent();
    model_ = presenter_.present(NetworkScannerPresenter::ScanState::of(*scanner_), clock_.now());
    header_->render(model_);

    content_->setCurrentWidget(model_.showsEmptyState ? emptyState_ : mainArea_);
    if (model_.showsEmptyState) {
        emptyState_->findChild<ThemedLabel *>(QStringLiteral("emptyTitle"))->setText(model_.emptyTitle);
        emptyState_->findChild<ThemedLabel *>(QStringLiteral("emptyMessage"))->setText(model_.emptyMessage);
        emptyState_->findChild<ThemedLabel *>(QStringLiteral("emptyNote"))->setText(model_.emptyNote);
        emptyWarningText_->setText(model_.emptyWarning.value_or(QString()));
        emptyWarning_->setVisible(model_.emptyWarning.has_value());
        startButton_->setText(model_.startButtonText);
        startButton_->setSymbol(model_.startButtonIcon);
    } else {
        noticeText_->setText(model_.notice.value_or(QString()));
        notice_->setVisible(model_.notice.has_value());
        search_->setPlaceholderText(model_.searchPlaceholder);
        clearSearch_->setVisible(model_.showsClearSearch);
        static_cast<SortButton *>(sortButton_)->setChoice(model_.sortText, model_.sortIcon);
        renderChips();
        renderCards();
        if (model_.detail) {
            detail_->setModel(*model_.detail);
            detailSide_->setCurrentWidget(detail_);
        } else {
            detailSide_->setCurrentWidget(emptyDetail_);
        }
    }
    scheduleLastScanRefresh();
}

void NetworkScannerView::renderChips()
{
    chipStrip_->setVisible(!model_.chips.empty());
    while (chips_.size() > model_.chips.size()) {
        FilterChip *chip = chips_.back();
        chips_.pop_back();
        chipRow_->removeWidget(chip);
        chip->hide();
        chip->deleteLater(); // it may be the chip being clicked
    }
    for (std::size_t i = 0; i < model_.chips.size(); ++i) {
        if (i < chips_.size()) {
            chips_[i]->setModel(model_.chips[i]);
            continue;
        }
        auto *chip = new FilterChip(model_.chips[i]);
        chip->setObjectName(QStringLiteral("filterChip"));
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            presenter_.chooseChip(chip->model().type);
            refresh();
        });
        chipRow_->insertWidget(chipRow_->count() - 1, chip); // before the closing stretch
        chip->show();
        chips_.push_back(chip);
    }
    int height = 0;
    for (FilterChip *chip : chips_)
        height = std::max(height, chip->sizeHint().height());
    chipStrip_->setFixedHeight(height);

    // The chip the list is filtered by is shown whole: when it is chosen, and when the chips
    // around it change (a scan brings other types or counts and moves it along the strip).
    QString arrangement;
    FilterChip *selected = nullptr;
    for (std::size_t i = 0; i < model_.chips.size(); ++i) {
        const FilterChipModel &chip = model_.chips[i];
        arrangement += chip.label + QLatin1Char(' ') + QString::number(chip.count) + (chip.isSelected ? QStringLiteral("*;") : QStringLiteral(";"));
        if (chip.isSelected)
            selected = chips_[i];
    }
    if (arrangement != chipArrangement_) {
        chipArrangement_ = arrangement;
        if (selected)
            ScrollIntoView::request(selected, 16);
    }
}

void NetworkScannerView::renderCards()
{
    while (cards_.size() > model_.cards.size()) {
        DeviceCard *card = cards_.back();
        cards_.pop_back();
        cardColumn_->removeWidget(card);
        card->hide();
        card->deleteLater(); // it may be the card being clicked
    }
    for (std::size_t i = 0; i < model_.cards.size(); ++i) {
        if (i < cards_.size()) {
            cards_[i]->setModel(model_.cards[i]);
            continue;
        }
        auto *card = new DeviceCard(model_.cards[i]);
        card->setObjectName(QStringLiteral("deviceCard"));
        connect(card, &QAbstractButton::clicked, this, [this, i] { selectCard(i); });
        // Before the closing stretch.
        cardColumn_->insertWidget(cardColumn_->count() - 1, card);
        card->show();
        cards_.push_back(card);
    }
}

void NetworkScannerView::selectCard(std::size_t index)
{
    if (index >= model_.cards.size())
        return;
    const QUuid id = model_.cards[index].id;
    for (const NetworkScannerService::NetworkDevice &device : scanner_->discoveredDevices()) {
        if (device.id == id) {
            presenter_.selectDevice(device);
            break;
        }
    }
    refresh();
}

void NetworkScannerView::runAction(const DeviceDetailModel::Action &action)
{
    switch (action.kind) {
    case DeviceDetailModel::Action::Kind::openUrl: {
        presenter_.actionStarted();
        const std::optional<NetworkScannerService::NetworkDevice> &device = presenter_.selectedDevice();
        const QString address = device ? device->ipAddress : QString();
        QPointer<NetworkScannerView> self(this);
        const QUrl url = action.url;
        options_.openUrl(url, [self, address, url](bool opened) {
            if (!self || opened)
                return;
            self->presenter_.openFailed(address, url);
            self->refresh();
        });
        refresh();
        break;
    }
    case DeviceDetailModel::Action::Kind::copyAddress:
        presenter_.actionStarted();
        options_.copyText(action.text);
        refresh();
        break;
    }
}

QString NetworkScannerView::noticeText() const { return notice_->isVisibleTo(this) ? noticeText_->text() : QString(); }

void NetworkScannerView::scheduleLastScanRefresh()
{
    const std::optional<Date> last = scanner_->lastScanTime();
    if (!isVisible() || scanner_->isScanning() || !last) {
        lastScanTimer_.stop();
        return;
    }
    const double seconds = NetworkScannerPresenter::secondsUntilLastScanTextChanges(*last, clock_.now());
    // Never more than an hour ahead: a clock that jumps is caught up with soon enough.
    lastScanTimer_.start(static_cast<int>(std::min(seconds, 3600.0) * 1000) + 50);
}

void NetworkScannerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Drawn afresh: the time of the last scan has moved on while the screen was away.
    refresh();
}

void NetworkScannerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    lastScanTimer_.stop();
}

void NetworkScannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
