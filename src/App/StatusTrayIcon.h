#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tesmar {

class TrayHostWatcher;

// The application's item in the desktop's tray (a StatusNotifierItem, or an XEmbed icon on older
// X11 panels). A click reports `activated`; the context menu holds the same commands for panels that
// only open menus.
//
// A panel may start after Tesmar (an autostarted Tesmar at login often does). Qt decides once per
// process, when the first tray icon is made, whether it is a StatusNotifierItem or (on X11) an
// XEmbed icon; an icon made while no panel is there never reaches a StatusNotifierItem panel that
// starts later. So the icon itself is made only once a tray is there: right away when a
// StatusNotifierItem host is registered (or, on X11, an XEmbed tray runs), else when the first of
// them appears. The host is announced on the session bus; on X11 the XEmbed tray's selection is
// looked at every two seconds while there is neither. Once made, Qt registers the icon again with
// a panel that restarts. Until then Tesmar goes on without an icon, and the dashboard is its window.
class StatusTrayIcon : public QObject {
    Q_OBJECT
public:
    // Watches the session bus for a tray.
    explicit StatusTrayIcon(QObject *parent = nullptr);
    // Watches `bus` (tests).
    explicit StatusTrayIcon(const QDBusConnection &bus, QObject *parent = nullptr);
    ~StatusTrayIcon() override;

    // The image and its description (shown as the tool tip and read by screen readers).
    void setIcon(const QIcon &icon, const QString &description);
    const QIcon &icon() const { return icon_; }
    const QString &description() const { return description_; }
    // The tool tip; the description when none is set.
    void setToolTip(const QString &toolTip);
    QString toolTip() const;

    void setContextMenu(QMenu *menu);
    // Puts the icon into the tray: now, or as soon as there is one.
    void show();
    // Whether the icon has been handed to the desktop (shown and made).
    bool isVisible() const;

    // Where the icon is on screen; empty when the tray does not say.
    QRect geometry() const;

    // The tray's own object (for tests and the platform glue); null until the icon is made.
    QSystemTrayIcon *trayIcon() const { return tray_; }

    // A monochrome symbol for the tray at the usual panel sizes: a light glyph with a dark halo,
    // so it reads on light and dark panels alike.
    static QIcon monochromeIcon(const QString &symbolName);

signals:
    // A click (or the panel's "activate") on the icon.
    void activated();
    // The icon was made and handed to the tray.
    void madeVisible();

private:
    void update();
    void make();

    QPointer<TrayHostWatcher> hosts_;
    // Looks for an XEmbed tray while there is no tray at all (X11).
    QPointer<QTimer> xembedLook_;
    QSystemTrayIcon *tray_ = nullptr;
    bool wanted_ = false;
    bool waitingTold_ = false;
    QIcon icon_;
    QString description_;
    QString toolTip_;
    QPointer<QMenu> menu_;
};

} // namespace tesmar
