#pragma once

#include <functional>

#include <QString>

#include "Views/Dashboard/DashboardTab.h"

class QWidget;

namespace tesmar {

// Builds the screen of a tool tab (WiFi, Bandwidth, Devices, Diagnostics, History). The dashboard
// asks for a screen each time such a tab is chosen and deletes it when another tab is chosen, so a
// tool screen, and the service it owns, lives only while its tab is on screen.
//
// A tool whose screen is not part of this build shows a quiet empty state: its symbol, name and
// what it does.
class ToolTabFactory {
public:
    using Maker = std::function<QWidget *(DashboardTab tab)>;

    // The standard screens.
    ToolTabFactory();
    // Screens from `maker` (tests count creations with it). A maker that returns nothing falls
    // back to the empty state.
    explicit ToolTabFactory(Maker maker);

    // A new screen for a tool tab, owned by the caller; null for a monitoring tab.
    QWidget *create(DashboardTab tab) const;

    // The empty state's line about what the tool does.
    static QString summary(DashboardTab tab);
    // The empty state of a tool tab.
    static QWidget *makeEmptyState(DashboardTab tab);

private:
    Maker maker_;
};

} // namespace tesmar
