#include "Views/Settings/SettingsView.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "Platform/AppPaths.h"
#include "Services/DatabaseService.h"
#include "State/AppState.h"
#include "Views/Components/Divider.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/PlainScrollArea.h"
#include "Views/Components/Theme.h"
#include "Views/Components/WheelGuard.h"
#include "Views/Settings/AboutView.h"
#include "Views/Settings/DataSettingsPresenter.h"
#include "Views/Settings/DataUsageView.h"
#include "Views/Settings/PrivacyView.h"
#include "Views/Settings/SettingsPageView.h"
#include "Views/Settings/SettingsSidebar.h"

namespace tesmar {

namespace {

// A message box is as narrow as its texts, and the window manager then cuts its title short ("Dat…
// red"): it is made wide enough for the title beside the title bar's icon and buttons, and for the
// longest word of its message (a file's path), which would otherwise be broken anywhere.
void leaveRoomForTexts(QMessageBox *box, const QString &title, const QString &message)
{
    QFont bold = box->font();
    bold.setBold(true);
    int longestWord = 0;
    const QFontMetrics metrics(box->font());
    for (const QString &word : message.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    // Beside the word: the icon's column and the margins.
    const int width = std::max({360, QFontMetrics(bold).horizontalAdvance(title) + 200, longestWord + 160});
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
            grid->columnCount());
}

} // namespace

SettingsView::SettingsView(AppState &state, QWidget *parent) : SettingsView(state, SettingsViewModel::Options{}, parent) {}

SettingsView::SettingsView(AppState &state, SettingsViewModel::Options options, QWidget *parent)
    : QWidget(parent), state_(state), model_(std::make_unique<SettingsViewModel>(state, std::move(options)))
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(minimumContentSize);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new SettingsSidebar;
    row->addWidget(sidebar_);
    row->addWidget(new Divider(Qt::Vertical));

    scroll_ = new PlainScrollArea;
    scroll_->setObjectName(QStringLiteral("settingsPane"));
    // The pane is a stop of its own (the arrow keys scroll it); the ring shows when Tab reaches it.
    new FocusFrame(scroll_);
    row->addWidget(scroll_, 1);

    connect(sidebar_, &SettingsSidebar::tabSelected, this, &SettingsView::selectTab);
    connect(sidebar_, &SettingsSidebar::resetRequested, this, [this] {
        commitPendingEdits();
        model_->resetToDefaults();
    });
    connect(model_.get(), &SettingsViewModel::changed, this, &SettingsView::render);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    render();
}

SettingsView::~SettingsView()
{
    // The model outlives the page, whose controls refer to it.
    delete scroll_->takeWidget();
}

void SettingsView::selectTab(SettingsTab tab)
{
    if (tab == model_->selectedTab())
        return;
    commitPendingEdits();
    model_->selectTab(tab);
}

void SettingsView::commitPendingEdits()
{
    if (auto *editing = qobject_cast<SettingsPageView *>(page_.data()))
        editing->commitPendingEdits();
}

void SettingsView::render()
{
    sidebar_->render(model_->sidebar());
    // The privacy page says whether history is deleted automatically and names the targets: it
    // follows the retention and the settings.
    const auto *privacy = pageTab_ == SettingsTab::privacy ? qobject_cast<PrivacyView *>(page_.data()) : nullptr;
    const bool privacyBehind = privacy && privacy->model() != privacyPage();
    if (pageTab_ != model_->selectedTab() || privacyBehind)
        showPage();
    else if (auto *editing = qobject_cast<SettingsPageView *>(page_.data()))
        editing->render();
    syncAlert();
}

void SettingsView::showPage()
{
    const SettingsTab tab = model_->selectedTab();
    QWidget *page = nullptr;
    switch (tab) {
    case SettingsTab::usage: {
        const DatabaseService *store = state_.databaseService();
        auto *usage = new DataUsageView(store ? store->path() : AppPaths::databasePath());
        // A clear asked for on the Data tab, or a prune (a shorter retention, the daily one), may
        // end while this page shows what it read before, and the Tesmar of another session that
        // monitors the history may clear or prune it.
        connect(&state_, &AppState::dataCleared, usage, &DataUsageView::loadStats);
        connect(&state_, &AppState::storedHistoryDeleted, usage, &DataUsageView::loadStats);
        page = usage;
        break;
    }
    case SettingsTab::privacy:
        page = new PrivacyView(privacyPage());
        break;
    case SettingsTab::about:
        page = new AboutView(AboutPresenter::presentForThisSystem());
        break;
    default:
        page = new SettingsPageView(*model_, tab);
        break;
    }

    // The wheel scrolls the pane wherever it turns, also over a slider: a value changes only by
    // the keyboard, a click or a drag.
    WheelGuard::protect(page);

    // The pane's content: the page with 24 px around it, top-aligned.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(page);
    column->addStretch(1);

    // The previous page goes once control is back in the event loop, in case the choice came
    // from inside it.
    if (QWidget *previous = scroll_->setContent(content)) {
        previous->hide();
        previous->deleteLater();
    }
    page_ = page;
    pageTab_ = tab;
}

PrivacyPageModel SettingsView::privacyPage() const
{
    return PrivacyPresenter::present(DataSettingsPresenter::displayPath(model_->dataFolder(), QDir::homePath()),
        DataSettingsPresenter::displayPath(QFileInfo(state_.storedSettings().filePath()).absolutePath(), QDir::homePath()),
        model_->retentionInForce().days.has_value(), model_->settings());
}

void SettingsView::syncAlert()
{
    const std::optional<SettingsAlertModel> &alert = model_->alert();
    if (alertBox_ && (!alert || alertKind_ != alert->kind)) {
        QMessageBox *box = alertBox_;
        alertBox_ = nullptr;
        alertKind_.reset();
        box->disconnect(this);
        box->hide();
        box->deleteLater();
    }
    if (!alert || alertBox_)
        return;

    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("settingsAlert"));
    box->setWindowTitle(alert->title);
    box->setText(alert->title);
    box->setInformativeText(alert->message);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(alert->kind == SettingsAlertModel::Kind::clearFailed || alert->kind == SettingsAlertModel::Kind::notSaved
            || alert->kind == SettingsAlertModel::Kind::unreadableKept
            ? QMessageBox::Warning
            : QMessageBox::NoIcon);
    QPushButton *confirm = nullptr;
    QPushButton *cancel = box->addButton(alert->cancelButton, alert->confirmButton.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!alert->confirmButton.isEmpty()) {
        confirm = box->addButton(alert->confirmButton, QMessageBox::DestructiveRole);
        box->setDefaultButton(cancel);
    }
    box->setEscapeButton(cancel);
    leaveRoomForTexts(box, alert->title, alert->message);
    box->setWindowModality(Qt::WindowModal);
    const SettingsAlertModel::Kind kind = alert->kind;
    connect(box, &QMessageBox::finished, this, [this, box, confirm, kind] {
        const bool confirmed = confirm && box->clickedButton() == confirm;
        switch (kind) {
        case SettingsAlertModel::Kind::clearConfirmation:
            confirmed ? model_->confirmClearAllData() : model_->cancelClearAllData();
            break;
        case SettingsAlertModel::Kind::retentionConfirmation:
            confirmed ? model_->confirmRetentionChange() : model_->cancelRetentionChange();
            break;
        case SettingsAlertModel::Kind::dataCleared:
        case SettingsAlertModel::Kind::clearFailed:
        case SettingsAlertModel::Kind::notSaved:
        case SettingsAlertModel::Kind::unreadableKept:
            model_->dismissAlert();
            break;
        }
    });
    alertBox_ = box;
    alertKind_ = kind;
    box->open();
}

void SettingsView::hideEvent(QHideEvent *event)
{
    // Closing the window finishes the editing of a text field, as leaving it would.
    commitPendingEdits();
    QWidget::hideEvent(event);
}

void SettingsView::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window, as it closes its message boxes and sheets.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
