#pragma once

#include <memory>
#include <optional>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Views/Settings/PrivacyPresenter.h"
#include "Views/Settings/SettingsViewModel.h"

namespace tesmar {

class AppState;
class PlainScrollArea;
class SettingsSidebar;

// The settings window's content: the sidebar of nine tabs beside a scrolling pane that shows the
// selected tab (an editing tab, or the Usage, Privacy or About page, each built afresh when its
// tab is chosen), and the window's message boxes (the clear-data confirmation and its outcome).
// Escape closes the window.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(AppState &state, QWidget *parent = nullptr);
    SettingsView(AppState &state, SettingsViewModel::Options options, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsViewModel &model() const { return *model_; }
    SettingsSidebar *sidebar() const { return sidebar_; }
    SettingsTab selectedTab() const { return model_->selectedTab(); }
    // The page of the selected tab.
    QWidget *currentPage() const { return page_; }
    // The message box on screen, if any.
    QMessageBox *alertBox() const { return alertBox_; }

    static constexpr QSize minimumContentSize{750, 580};

public slots:
    void selectTab(tesmar::SettingsTab tab);

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showPage();
    // The privacy page as the settings and the retention in force make it.
    PrivacyPageModel privacyPage() const;
    void render();
    void syncAlert();
    void commitPendingEdits();

    AppState &state_;
    std::unique_ptr<SettingsViewModel> model_;
    SettingsSidebar *sidebar_;
    PlainScrollArea *scroll_;
    QPointer<QWidget> page_;
    std::optional<SettingsTab> pageTab_;
    QPointer<QMessageBox> alertBox_;
    std::optional<SettingsAlertModel::Kind> alertKind_;
};

} // namespace tesmar
