#pragma once

#include <chrono>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace tesmar {

// A small transient panel that drops down from the tray icon: a frameless Qt::Popup, so a click
// anywhere else closes it. It holds one content widget and takes the size the content asks for.
//
// Placement: under the icon when the icon sits in the upper half of its screen, above it
// otherwise, centred on it and kept inside the screen's free area. When the tray does not tell
// where its icon is, the panel opens at the pointer, or in the top-right corner of the screen.
class StatusPopover : public QWidget {
    Q_OBJECT
public:
    StatusPopover(QWidget *content, QSize contentSize, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    bool isShown() const { return isVisible(); }

    // Opens the panel at `anchor` (the icon's screen rectangle; empty when unknown).
    void showAt(const QRect &anchor);
    // Opens the panel when it is closed, closes it when it is open. A click on the tray icon that
    // itself closed the panel a moment ago (the popup closes on any click outside it) does not
    // open it again at once.
    void toggleAt(const QRect &anchor);
    void closePopover();

    // Where the panel's top-left corner goes. `anchor`: the icon's rectangle, if known; `cursor`:
    // the pointer, if known; `available`: the free area of the screen concerned.
    static QPoint placement(QSize size, const std::optional<QRect> &anchor, const std::optional<QPoint> &cursor,
        const QRect &available);

    // Qt::Popup, or a frameless tool window on Wayland, which closes when another window takes the
    // focus.
    static Qt::WindowFlags windowFlagsForPlatform();

    static constexpr int screenMargin = 8;
    static constexpr int anchorGap = 4;

signals:
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void focusWindowChanged(QWindow *focus);

    struct Placement {
        std::optional<QRect> anchor;
        std::optional<QPoint> cursor;
        QRect available;
    };

    QWidget *content_;
    std::optional<std::chrono::steady_clock::time_point> hiddenAt_;
    std::optional<Placement> placedAt_;
};

} // namespace tesmar
