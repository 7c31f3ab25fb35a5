#pragma once

#include <QWidget>

namespace tesmar {

// What every tool screen of the dashboard shares: it paints the window's background edge to edge,
// and its service runs only while the screen is shown. Showing the screen (or the window it is
// in) starts the service, hiding it stops it; a screen stops its service in its own destructor
// too, since a widget deleted while shown gets no hide event.
class ToolScreen : public QWidget {
    Q_OBJECT

protected:
    explicit ToolScreen(QWidget *parent = nullptr);

    virtual void startService() = 0;
    virtual void stopService() = 0;
    // After the service has started on showing: catch up on what changed while hidden.
    virtual void shown() {}

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tesmar
