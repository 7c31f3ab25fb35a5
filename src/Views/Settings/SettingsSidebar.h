#pragma once

#include <map>

#include <QWidget>

#include "Views/Settings/SettingsWindowPresenter.h"

class QAbstractButton;

namespace tesmar {

class RowButton;
class SymbolView;
class ThemedLabel;

// The settings window's sidebar, 200 wide on the card background: the nine tabs, and "Reset to
// Defaults" at its foot.
class SettingsSidebar : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSidebar(QWidget *parent = nullptr);

    void render(const SettingsSidebarModel &model);
    QAbstractButton *button(SettingsTab tab) const;
    QAbstractButton *resetButton() const;

    static constexpr int width = 200;

signals:
    void tabSelected(tesmar::SettingsTab tab);
    void resetRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ButtonParts {
        RowButton *button;
        SymbolView *icon;
        ThemedLabel *title;
    };

    std::map<SettingsTab, ButtonParts> buttons_;
    RowButton *reset_;
};

} // namespace tesmar
