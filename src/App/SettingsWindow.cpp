#include "App/SettingsWindow.h"

#include <QPainter>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Views/Components/Theme.h"
#include "Views/Settings/SettingsView.h"

namespace tesmar {

SettingsWindow::SettingsWindow(AppState &state, QWidget *parent) : QWidget(parent), state_(state)
{
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromLatin1(title));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContent(new SettingsView(state));
    resize(defaultSize);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

SettingsWindow::~SettingsWindow()
{
    // The content goes first: it reads the state and the window's children while it closes.
    delete content_.data();
}

void SettingsWindow::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    delete content_.data();
    content_ = content;
    if (content) {
        layout()->addWidget(content);
        setMinimumSize(content->minimumSize());
    }
}

void SettingsWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
