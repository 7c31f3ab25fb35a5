#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "Views/Dashboard/ExportPresenter.h"

class QAbstractButton;
class QLabel;
class QMessageBox;

namespace tesmar {

class AppState;
class ChoiceChip;
class LoadingIndicator;
class PrimaryButton;
class SecondaryButton;
class ThemedLabel;

// The export sheet: the user picks a format (CSV, JSON or a Markdown report) and a time range and
// presses Export. The export runs off the main thread on a store connection of its own, while the
// button shows that it works; the window stays responsive however large the history is. A written
// export shows "Export saved!" in place of the format's description, with every file written and
// their folder (selectable), and "Show in Folder"; choosing another format or range brings the
// description back. When no file manager can show the folder, the sheet says so. A failure shows
// the "Export Error" alert. The sheet never closes by itself: Cancel (Close once a file is saved),
// the close button and Escape close it; Return exports, unless an export runs. The sheet opens with
// the focus on Export and keeps it there across an export; Return on another control the user
// moved the focus to is that control's.
//
// The dashboard opens it with present(); closing it while an export runs drops the result, and the
// file is still written.
class ExportView : public QDialog {
    Q_OBJECT

public:
    // Shows the file in a file manager, then tells `done` whether anything showed it.
    using Reveal = std::function<void(const QString &path, std::function<void(bool shown)> done)>;

    explicit ExportView(AppState &state, QWidget *parent = nullptr);
    ~ExportView() override;

    // Opens the sheet window-modal over `parent`'s window; it deletes itself when closed. While one
    // is open over that window, that one is raised instead of opening a second.
    static ExportView *present(AppState &state, QWidget *parent);

    const ExportPresenter &presenter() const { return presenter_; }
    ExportModel model() const { return presenter_.model(); }

    void selectFormat(ExportFormat format);
    void selectTimeRange(TimeRange range);

    // Shows a written file (the desktop's file manager by default); tests put their own.
    void setReveal(Reveal reveal) { reveal_ = std::move(reveal); }

    // For tests of the wiring.
    const std::vector<ChoiceChip *> &formatTiles() const { return formatTiles_; }
    const std::vector<ChoiceChip *> &rangeChips() const { return rangeChips_; }
    PrimaryButton *exportButton() const { return exportButton_; }
    SecondaryButton *cancelButton() const { return cancelButton_; }
    QAbstractButton *closeButton() const { return closeButton_; }
    SecondaryButton *revealButton() const { return revealButton_; }
    // The saved card, which takes the description card's place after an export.
    QWidget *savedRow() const { return savedRow_; }
    QWidget *descriptionCard() const { return descriptionCard_; }
    ThemedLabel *savedFilesLabel() const { return savedFiles_; }
    ThemedLabel *savedFolderLabel() const { return savedFolder_; }
    ThemedLabel *revealNoteLabel() const { return revealNote_; }
    QMessageBox *errorAlert() const;

    static constexpr int sheetWidth = 520;
    static constexpr int minimumSheetHeight = 420;

public slots:
    // Starts an export with the current choices; nothing while one runs.
    void exportData();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void placeSpinner();
    void render();
    void finish(const std::optional<QString> &path);

    AppState &state_;
    ExportPresenter presenter_;
    Reveal reveal_;

    std::vector<ChoiceChip *> formatTiles_;
    std::vector<ChoiceChip *> rangeChips_;
    ThemedLabel *descriptionTitle_ = nullptr;
    ThemedLabel *descriptionText_ = nullptr;
    QWidget *descriptionCard_ = nullptr;
    QWidget *savedRow_ = nullptr;
    ThemedLabel *savedFiles_ = nullptr;
    ThemedLabel *savedFolder_ = nullptr;
    ThemedLabel *revealNote_ = nullptr;
    SecondaryButton *revealButton_ = nullptr;
    SecondaryButton *cancelButton_ = nullptr;
    PrimaryButton *exportButton_ = nullptr;
    LoadingIndicator *spinner_ = nullptr;
    QAbstractButton *closeButton_ = nullptr;
    QMessageBox *alert_ = nullptr;
    // While an export runs: whether Export had the focus when it started, and what holds it while
    // the busy button cannot.
    bool focusReturns_ = false;
    QPointer<QWidget> focusWhileExporting_;
};

} // namespace tesmar
