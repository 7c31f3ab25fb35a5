#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>

class QAbstractButton;

namespace tesmar {

class SecondaryButton;
class ThemedLabel;

// The sheet that the Diagnostics header's "Export Report" opens: Markdown or JSON, then a file
// dialog for where to save it. The report is built fresh at the click and written atomically and
// owner-only. A saved file, or a cancelled file dialog, closes the sheet; a file that could not be
// written keeps it open with the reason, so a failed export never looks like a saved one.
class DiagnosticsExportSheet : public QDialog {
    Q_OBJECT

public:
    // The report text for the format at `index` (0 Markdown, 1 JSON), built when asked.
    using MakeContent = std::function<QString(int index)>;
    // The file to write, chosen by the user with `suggestedName` offered; empty when cancelled.
    using ChooseFile = std::function<QString(QWidget *parent, const QString &suggestedName)>;

    DiagnosticsExportSheet(MakeContent makeContent, ChooseFile chooseFile, QWidget *parent = nullptr);

    // The desktop's save dialog, starting in the user's documents folder (else the home folder).
    static ChooseFile fileDialog();

    // What a click on the format at `index` does: choose, build, write.
    void exportFormat(int index);

    const std::vector<QAbstractButton *> &formatButtons() const { return formats_; }
    SecondaryButton *cancelButton() const { return cancel_; }
    // The failure shown now, if any.
    std::optional<QString> failure() const;
    // The file last written.
    const std::optional<QString> &savedPath() const { return savedPath_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MakeContent makeContent_;
    ChooseFile chooseFile_;
    std::vector<QAbstractButton *> formats_;
    SecondaryButton *cancel_ = nullptr;
    QWidget *failureRow_ = nullptr;
    ThemedLabel *failureText_ = nullptr;
    std::optional<QString> savedPath_;
};

} // namespace tesmar
