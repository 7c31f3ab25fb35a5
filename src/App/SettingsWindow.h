#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace tesmar {

class AppState;

// The settings window, "Settings". Its content is the settings view (SettingsView), which edits
// the shared state's settings.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *identifier = "settings";
    static constexpr const char *title = "Settings";
    static constexpr QSize defaultSize{750, 580};

    explicit SettingsWindow(AppState &state, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    AppState &appState() const { return state_; }

    // Replaces the body. The window's minimum size follows the content's.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &state_;
    QPointer<QWidget> content_;
};

} // namespace tesmar
