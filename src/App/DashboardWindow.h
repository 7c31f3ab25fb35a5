#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>

namespace tesmar {

class AppState;

// The dashboard window, "Tesmar Beta". Its content is the dashboard (DashboardView), which reads the
// shared state.
class DashboardWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char *identifier = "dashboard";
    static constexpr const char *title = "Tesmar Beta";
    static constexpr QSize defaultSize{950, 750};

    explicit DashboardWindow(AppState &state, QWidget *parent = nullptr);
    ~DashboardWindow() override;

    AppState &appState() const { return state_; }

    // Replaces the body. The window's minimum size follows the content's.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

public slots:
    // Shows the export sheet: emits exportSheetRequested and asks the content, when it offers a
    // `showExportSheet()` slot, to open its sheet.
    void showExportSheet();

signals:
    void exportSheetRequested();
    // The content's settings button was pressed.
    void settingsRequested();

private:
    AppState &state_;
    QPointer<QWidget> content_;
};

} // namespace tesmar
