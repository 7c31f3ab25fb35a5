#pragma once

#include <QWidget>

#include "Views/Dashboard/DashboardTab.h"

namespace tesmar {

class ThemedLabel;

// The empty state of a tool tab: the tool's symbol on a gradient disc, its name and one line on
// what it does, centred on a card.
class ToolPlaceholderView : public QWidget {
    Q_OBJECT

public:
    ToolPlaceholderView(DashboardTab tab, QString summary, QWidget *parent = nullptr);

    DashboardTab tab() const { return tab_; }
    QString titleText() const;
    QString summaryText() const;

private:
    DashboardTab tab_;
    ThemedLabel *title_;
    ThemedLabel *summary_;
};

} // namespace tesmar
