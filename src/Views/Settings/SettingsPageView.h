#pragma once

#include <map>

#include <QPointer>
#include <QWidget>

#include "Views/Settings/SettingsPageModel.h"
#include "Views/Settings/SettingsTab.h"

class QLineEdit;

namespace tesmar {

class SettingsViewModel;

// One editing tab of the settings window: its items in a vertical stack, 24 px apart, built once
// from the tab's page model and updated in place when the model changes (rows that depend on a
// switch are hidden, not disabled). Controls forward the user's edits to the view model; showing
// or updating the page never writes a setting.
//
// Every item's widget is named after its key ("latencyThreshold", "header-Targets", ...); a row's
// control is "<key>-control", its value caption "<key>-value", a text field's message
// "<key>-error".
class SettingsPageView : public QWidget {
    Q_OBJECT

public:
    SettingsPageView(SettingsViewModel &model, SettingsTab tab, QWidget *parent = nullptr);
    ~SettingsPageView() override;

    SettingsTab tab() const { return tab_; }
    const SettingsPageModel &model() const { return page_; }

    // Commits the text fields whose editing has not finished (the window closes or another tab
    // is chosen while the cursor is still in one).
    void commitPendingEdits();

    // Shows the view model's current state.
    void render();

    // The smallest width that shows every row.
    static constexpr int minimumWidth = 460;
    // The longest text a field takes (a long web address fits; a pasted document does not).
    static constexpr int maximumTextLength = 2048;
    // The widest a text field beside its title grows to show its default value (a wider one goes
    // under the title), and the room a line edit keeps on each side of its text.
    static constexpr int maximumFieldWidth = 250;
    static constexpr int textFieldMargin = 3;

private:
    struct ItemWidgets;

    void build();
    QWidget *buildItem(const SettingsItemModel &item, ItemWidgets &parts);
    QWidget *buildRow(const SettingsItemModel &item, ItemWidgets &parts);
    QWidget *buildControl(const SettingsItemModel &item, ItemWidgets &parts);
    void renderItem(const SettingsItemModel &item, ItemWidgets &parts);

    SettingsViewModel &model_;
    SettingsTab tab_;
    SettingsPageModel page_;
    std::map<QString, ItemWidgets> widgets_;
};

} // namespace tesmar
