// The dashboard window hosts the dashboard and passes on what its content asks for.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "App/DashboardWindow.h"
#include "Views/Dashboard/DashboardTitleBar.h"
#include "Views/Dashboard/DashboardView.h"
#include "support/AppStateFakes.h"

namespace tesmar {
namespace {

TEST(DashboardWindowContent, IsTheDashboardAndForwardsTheSettingsButton)
{
    test::AppStateFakes fakes;
    AppState state(fakes.dependencies());
    DashboardWindow window(state);
    auto *view = qobject_cast<DashboardView *>(window.content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), DashboardTab::overview);
    int settings = 0;
    QObject::connect(&window, &DashboardWindow::settingsRequested, [&] { ++settings; });
    view->titleBar()->settingsButton()->click();
    EXPECT_EQ(settings, 1);
}

} // namespace
} // namespace tesmar
