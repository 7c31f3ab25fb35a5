#include "Views/Dashboard/ExportView.h"

#include <cmath>

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Platform/BackgroundTask.h"
#include "Platform/Gui/FileRevealer.h"
#include "Services/DatabaseService.h"
#include "Views/Components/Divider.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/ChoiceChip.h"
#include "Views/Dashboard/CloseButton.h"
#include "Views/Dashboard/ElidedText.h"

namespace tesmar {

namespace {

constexpr int padding = 24;
constexpr int spinnerSize = 16;

QVBoxLayout *section(QVBoxLayout *parent, const QString &heading)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new ThemedLabel(heading, Theme::fontHeadline(), ThemeColors::textPrimary()));
    parent->addLayout(column);
    return column;
}

} // namespace

ExportView::ExportView(AppState &state, QWidget *parent)
    : QDialog(parent), state_(state), reveal_([](const QString &path) { FileRevealer().reveal(path); })
{
    setObjectName(QStringLiteral("exportView"));
    setWindowTitle(QStringLiteral("Export Data"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setMinimumHeight(minimumSheetHeight);
    setSizeGripEnabled(false);
    build();
    render();
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

ExportView::~ExportView() = default;

ExportView *ExportView::present(AppState &state, QWidget *parent)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (window) {
        for (ExportView *open : window->findChildren<ExportView *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (open->isVisible()) {
                open->raise();
                open->activateWindow();
                return open;
            }
        }
    }
    auto *sheet = new ExportView(state, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void ExportView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header
    auto *header = new QHBoxLayout;
    header->setContentsMargins(padding, padding, padding, padding);
    header->addWidget(new ThemedLabel(QStringLiteral("Export Data"), Theme::fontTitle(), ThemeColors::textPrimary()));
    header->addStretch(1);
    auto *close = new CloseButton(QStringLiteral("Close (Esc)"));
    close->setObjectName(QStringLiteral("exportCloseButton"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    closeButton_ = close;
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new Divider);

    // Choices
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(padding, padding, padding, padding);
    body->setSpacing(24);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    for (const ExportFormat format : EnumCases<ExportFormat>::values) {
        auto *tile = new ChoiceChip(text(format), ChoiceChip::tile(ExportPresenter::icon(format)));
        tile->setObjectName(QStringLiteral("formatTile") + text(format));
        connect(tile, &QAbstractButton::clicked, this, [this, format] { selectFormat(format); });
        tiles->addWidget(tile);
        formatTiles_.push_back(tile);
    }
    tiles->addStretch(1);
    section(body, QStringLiteral("Export Format"))->addLayout(tiles);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(16);
    for (const TimeRange range : EnumCases<TimeRange>::values) {
        auto *chip = new ChoiceChip(text(range),
            ChoiceChip::pill(QMargins(16, 8, 16, 8), ThemeColors::textSecondary(), ThemeColors::primaryPurple(0.08)));
        chip->setObjectName(QStringLiteral("rangeChip") + QString::number(static_cast<int>(range)));
        connect(chip, &QAbstractButton::clicked, this, [this, range] { selectTimeRange(range); });
        chips->addWidget(chip);
        rangeChips_.push_back(chip);
    }
    chips->addStretch(1);
    section(body, QStringLiteral("Time Range"))->addLayout(chips);

    auto *description = new SoftCard(16, ThemeColors::primaryPurple(0.05));
    description->setObjectName(QStringLiteral("formatDescription"));
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->setSpacing(16);
    descriptionRow->addWidget(new SymbolView(QStringLiteral("info.circle"), 15, ThemeColors::primaryPurple()), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    descriptionTitle_ = new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
    descriptionTitle_->setObjectName(QStringLiteral("descriptionTitle"));
    texts->addWidget(descriptionTitle_);
    descriptionText_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    descriptionText_->setObjectName(QStringLiteral("descriptionText"));
    descriptionText_->setWordWrap(true);
    texts->addWidget(descriptionText_);
    descriptionRow->addLayout(texts, 1);
    description->contentLayout()->addLayout(descriptionRow);
    body->addWidget(description);
    body->addStretch(1);
    // The sheet is as tall as its choices, so they need no scrolling.
    column->addWidget(content, 1);
    column->addWidget(new Divider);

    // Footer: the saved file, then the buttons.
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(padding, padding - 4, padding, padding);
    footer->setSpacing(12);
    savedRow_ = new QWidget;
    savedRow_->setObjectName(QStringLiteral("savedRow"));
    auto *saved = new QHBoxLayout(savedRow_);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(8);
    saved->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 15, ThemeColors::statusGood()), 0, Qt::AlignVCenter);
    auto *savedText = new ThemedLabel(QStringLiteral("Export saved!"), Theme::fontBody(), ThemeColors::textSecondary());
    savedText->setObjectName(QStringLiteral("savedText"));
    saved->addWidget(savedText);
    savedFile_ = new ElidedText(QString(), Theme::fontCaption(), ThemeColors::textSecondary(0.8));
    savedFile_->setObjectName(QStringLiteral("savedFile"));
    saved->addWidget(savedFile_, 1, Qt::AlignVCenter);
    footer->addWidget(savedRow_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    revealButton_ = new SecondaryButton(QStringLiteral("Show in Folder"));
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    revealButton_->setAutoDefault(false);
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        if (presenter_.exportedPath() && reveal_)
            reveal_(*presenter_.exportedPath());
    });
    buttons->addWidget(revealButton_);
    buttons->addStretch(1);
    cancelButton_ = new SecondaryButton(QStringLiteral("Cancel"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancelButton_);
    exportButton_ = new PrimaryButton(QStringLiteral("Export"));
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    exportButton_->setDefault(true);
    connect(exportButton_, &QAbstractButton::clicked, this, &ExportView::exportData);
    buttons->addWidget(exportButton_);
    footer->addLayout(buttons);
    column->addLayout(footer);

    // While exporting, the spinner sits in the button before its text.
    spinner_ = new LoadingIndicator(spinnerSize, 2, exportButton_);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    exportButton_->installEventFilter(this);
}

bool ExportView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == exportButton_ && event->type() == QEvent::Resize)
        placeSpinner();
    return QDialog::eventFilter(watched, event);
}

void ExportView::placeSpinner()
{
    // At the start of the centred text, whose leading blanks keep the room free.
    const int textWidth = QFontMetrics(exportButton_->font()).horizontalAdvance(exportButton_->text());
    spinner_->move((exportButton_->width() - textWidth) / 2, (exportButton_->height() - spinnerSize) / 2);
}

void ExportView::selectFormat(ExportFormat format)
{
    presenter_.selectFormat(format);
    render();
}

void ExportView::selectTimeRange(TimeRange range)
{
    presenter_.selectTimeRange(range);
    render();
}

void ExportView::exportData()
{
    const auto request = presenter_.beginExport();
    if (!request)
        return;
    render();

    const DatabaseService *store = state_.databaseService();
    if (!store) {
        // No history to export from: fail as the export would, from the event loop.
        BackgroundTask::deliverLater(this, [this] { finish(std::nullopt); });
        return;
    }
    // The job opens its own connection on a worker thread; AppState's stays on this thread.
    const QString path = store->path();
    TimeProviding *clock = &store->clock();
    BackgroundTask::run(
        this, [path, clock, request = *request] { return ExportPresenter::runExport(path, *clock, request); },
        [this](std::optional<QString> written) { finish(written); });
}

void ExportView::finish(const std::optional<QString> &path)
{
    presenter_.finishExport(path);
    render();
    if (!presenter_.showsError())
        return;
    const ExportModel m = presenter_.model();
    auto *alert = new QMessageBox(QMessageBox::Warning, m.errorTitle, m.errorMessage, QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("exportErrorAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QDialog::finished, this, [this] {
        presenter_.dismissError();
        alert_ = nullptr;
        render();
    });
    alert_ = alert;
    alert->open();
}

QMessageBox *ExportView::errorAlert() const
{
    return alert_;
}

void ExportView::render()
{
    const ExportModel m = presenter_.model();
    for (std::size_t i = 0; i < formatTiles_.size() && i < m.formats.size(); ++i)
        formatTiles_[i]->setChosen(m.formats[i].selected);
    for (std::size_t i = 0; i < rangeChips_.size() && i < m.ranges.size(); ++i)
        rangeChips_[i]->setChosen(m.ranges[i].selected);
    descriptionTitle_->setText(m.descriptionTitle);
    descriptionText_->setText(m.descriptionText);

    savedRow_->setVisible(m.showsSavedRow);
    revealButton_->setVisible(m.showsSavedRow);
    savedFile_->setText(m.savedPath ? QFileInfo(*m.savedPath).fileName() : QString());
    savedFile_->setToolTip(m.savedPath ? QStringLiteral("<p>") + m.savedPath->toHtmlEscaped() + QStringLiteral("</p>") : QString());

    // The button keeps one width whether it says "Export" or "Exporting...".
    exportButton_->setEnabled(m.exportEnabled);
    exportButton_->setStyleEnabled(m.exportEnabled);
    const QFontMetrics metrics(exportButton_->font());
    const int gap = 8;
    if (m.exporting) {
        // Blanks in front of the text leave room for the spinner, so the pair stays centred.
        const int blank = std::max(1, metrics.horizontalAdvance(QLatin1Char(' ')));
        const int blanks = static_cast<int>(std::ceil(static_cast<double>(spinnerSize + gap) / blank));
        exportButton_->setSymbol(QString());
        exportButton_->setText(QString(blanks, QLatin1Char(' ')) + m.exportText);
        spinner_->show();
        placeSpinner();
    } else {
        spinner_->hide();
        exportButton_->setSymbol(m.exportIcon.value_or(QString()));
        exportButton_->setText(m.exportText);
    }
    exportButton_->setMinimumWidth(
        std::max(exportButton_->minimumWidth(), metrics.horizontalAdvance(QStringLiteral("Exporting...")) + spinnerSize + gap + 48));
}

void ExportView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
