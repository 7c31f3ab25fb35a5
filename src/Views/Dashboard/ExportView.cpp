#include "Views/Dashboard/ExportView.h"

#include <cmath>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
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
#include "Views/Components/PlainToolTip.h"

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
    : QDialog(parent), state_(state),
      reveal_([](const QString &path, std::function<void(bool)> done) { FileRevealer().reveal(path, std::move(done)); })
{
    setObjectName(QStringLiteral("exportView"));
    setWindowTitle(QStringLiteral("Export Data"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setMinimumHeight(minimumSheetHeight);
    setSizeGripEnabled(false);
    build();
    // Never lower than its content needs: the saved files and their folder are never cut off.
    setMinimumHeight(std::max(minimumSheetHeight, layout()->minimumSize().height()));
    render();
    // Return exports: the sheet opens with the focus on Export. Left to itself, the focus would
    // start on the first control (the close button), which takes Return as its own click.
    exportButton_->setFocus(Qt::OtherFocusReason);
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

    // One place below the choices shows the chosen format's description or, after an export, what
    // was saved where. It is as tall as the taller of the two from the start, so nothing in the
    // sheet moves when one replaces the other.
    auto *slot = new QWidget;
    slot->setObjectName(QStringLiteral("exportOutcomeSlot"));
    auto *slotStack = new QStackedLayout(slot);
    slotStack->setStackingMode(QStackedLayout::StackOne);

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
    texts->addStretch(1);
    descriptionRow->addLayout(texts, 1);
    description->contentLayout()->addLayout(descriptionRow);
    descriptionCard_ = description;
    // The description keeps its own height; the rest of the place stays empty below it.
    auto *descriptionPage = new QWidget;
    auto *descriptionColumn = new QVBoxLayout(descriptionPage);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->addWidget(description);
    descriptionColumn->addStretch(1);
    slotStack->addWidget(descriptionPage);

    // Saved: every file written and the folder they are in, selectable so the path can be copied.
    auto *savedCard = new SoftCard(16, ThemeColors::statusGood(0.08));
    savedCard->setObjectName(QStringLiteral("savedRow"));
    QVBoxLayout *savedColumn = savedCard->contentLayout();
    savedColumn->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(16);
    titleRow->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 15, ThemeColors::statusGood()), 0, Qt::AlignVCenter);
    auto *savedTitle = new ThemedLabel(QStringLiteral("Export saved!"), Theme::withWeight(Theme::fontBody(), QFont::Medium),
        ThemeColors::textPrimary());
    savedTitle->setObjectName(QStringLiteral("savedText"));
    titleRow->addWidget(savedTitle, 1, Qt::AlignVCenter);
    // "Show in Folder" belongs to what was saved, and so the buttons below never move.
    revealButton_ = new SecondaryButton(QStringLiteral("Show in Folder"));
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    revealButton_->setAutoDefault(false);
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        if (!presenter_.exportedPath() || !reveal_)
            return;
        QPointer<ExportView> self(this);
        const QString path = *presenter_.exportedPath();
        reveal_(path, [self, path](bool shown) {
            // The sheet may be gone, or showing another export, by the time the desktop answers.
            if (!self || self->presenter_.exportedPath() != path)
                return;
            self->presenter_.revealFinished(shown);
            self->render();
        });
    });
    titleRow->addWidget(revealButton_, 0, Qt::AlignVCenter);
    savedColumn->addLayout(titleRow);

    // Under the title, lined up with it.
    auto *savedTexts = new QVBoxLayout;
    savedTexts->setContentsMargins(static_cast<int>(std::ceil(SymbolView::glyphBoxForFontSize(15))) + 16, 0, 0, 0);
    savedTexts->setSpacing(4);
    const auto selectable = [](ThemedLabel *label) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        // A long path wraps or is cut rather than widening the sheet.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    savedFiles_ = selectable(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textPrimary()));
    savedFiles_->setObjectName(QStringLiteral("savedFiles"));
    // Room for the two files of a CSV export from the start, so the second is never cut off and
    // nothing moves when it comes.
    savedFiles_->setMinimumHeight(2 * QFontMetrics(Theme::fontCaption()).lineSpacing());
    savedTexts->addWidget(savedFiles_);
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(4);
    folderRow->addWidget(new ThemedLabel(QStringLiteral("in"), Theme::fontCaption(), ThemeColors::textSecondary()), 0, Qt::AlignTop);
    savedFolder_ = selectable(new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary()));
    savedFolder_->setObjectName(QStringLiteral("savedFolder"));
    savedFolder_->setMinimumHeight(QFontMetrics(Theme::fontCaption()).lineSpacing());
    folderRow->addWidget(savedFolder_, 1);
    savedTexts->addLayout(folderRow);
    revealNote_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::statusWarning());
    revealNote_->setObjectName(QStringLiteral("revealNote"));
    revealNote_->setWordWrap(true);
    QSizePolicy notePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    notePolicy.setRetainSizeWhenHidden(true);
    revealNote_->setSizePolicy(notePolicy);
    revealNote_->setMinimumHeight(2 * QFontMetrics(Theme::fontCaption()).lineSpacing());
    savedTexts->addWidget(revealNote_);
    savedTexts->addStretch(1);
    savedColumn->addLayout(savedTexts);
    savedRow_ = savedCard;
    slotStack->addWidget(savedCard);
    body->addWidget(slot);
    body->addStretch(1);
    // The sheet is as tall as its choices, so they need no scrolling.
    column->addWidget(content, 1);
    column->addWidget(new Divider);

    // Footer: the buttons.
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(padding, padding - 4, padding, padding);
    footer->setSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // "Cancel", "Close" once a file is saved: one width for both, so nothing moves when it changes.
    cancelButton_ = new SecondaryButton(QStringLiteral("Close"));
    const int closeWidth = cancelButton_->sizeHint().width();
    cancelButton_->setText(QStringLiteral("Cancel"));
    cancelButton_->setMinimumWidth(std::max(closeWidth, cancelButton_->sizeHint().width()));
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
    // The busy button is disabled, which would hand its focus on to the next control (the close
    // button, which takes Return as its own click). The sheet itself holds the focus meanwhile, so
    // Return presses the disabled default button, which does nothing, and Escape still closes; the
    // button takes the focus back when the export ends, unless the user moved it meanwhile.
    const bool hadFocus = focusWidget() == exportButton_;
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    render();
    focusReturns_ = hadFocus;
    focusWhileExporting_ = focusWidget();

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
    if (std::exchange(focusReturns_, false) && focusWidget() == focusWhileExporting_.data())
        exportButton_->setFocus(Qt::OtherFocusReason);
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

    auto *slot = static_cast<QStackedLayout *>(savedRow_->parentWidget()->layout());
    slot->setCurrentWidget(m.showsSavedRow ? savedRow_ : descriptionCard_->parentWidget());
    savedFiles_->setText(m.savedFiles.join(QLatin1Char('\n')));
    savedFolder_->setText(m.savedFolder);
    savedFolder_->setToolTip(plainToolTip(m.savedFolder));
    revealNote_->setText(m.revealNote.value_or(QString()));
    // The note's line is kept free, so it appears without moving anything.
    revealNote_->setVisible(m.revealNote.has_value());

    cancelButton_->setText(m.closeText);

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
