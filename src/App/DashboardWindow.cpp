#include "App/DashboardWindow.h"

#include <QMetaObject>

#include "Views/Dashboard/DashboardView.h"

namespace tesmar {

DashboardWindow::DashboardWindow(AppState &state, QWidget *parent) : QMainWindow(parent), state_(state)
{
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromLatin1(title));
    resize(defaultSize);
    auto *dashboard = new DashboardView(state);
    connect(dashboard, &DashboardView::settingsRequested, this, &DashboardWindow::settingsRequested);
    setContent(dashboard);
}

DashboardWindow::~DashboardWindow() = default;

void DashboardWindow::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    delete takeCentralWidget();
    content_ = content;
    setCentralWidget(content);
}

void DashboardWindow::showExportSheet()
{
    emit exportSheetRequested();
    if (content_ && content_->metaObject()->indexOfMethod("showExportSheet()") >= 0)
        QMetaObject::invokeMethod(content_, "showExportSheet", Qt::QueuedConnection);
}

} // namespace tesmar
