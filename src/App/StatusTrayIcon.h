#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace tesmar {

// The application's item in the desktop's tray (a StatusNotifierItem, or an XEmbed icon on older
// panels). A click reports `activated`; the context menu holds the same commands for panels that
// only open menus. Without any tray the item stays hidden and the application goes on without it.
class StatusTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit StatusTrayIcon(QObject *parent = nullptr);
    ~StatusTrayIcon() override;

    // Whether the desktop offers a tray right now.
    static bool isSystemTrayAvailable();

    // The image and its description (shown as the tool tip and read by screen readers).
    void setIcon(const QIcon &icon, const QString &description);
    const QIcon &icon() const { return icon_; }
    const QString &description() const { return description_; }
    // The tool tip; the description when none is set.
    void setToolTip(const QString &toolTip);
    QString toolTip() const;

    void setContextMenu(QMenu *menu);
    void show();
    bool isVisible() const;

    // Where the icon is on screen; empty when the tray does not say.
    QRect geometry() const;

    // The tray's own object (for tests and the platform glue).
    QSystemTrayIcon *trayIcon() const { return tray_; }

    // A monochrome symbol for the tray at the usual panel sizes: a light glyph with a dark halo,
    // so it reads on light and dark panels alike.
    static QIcon monochromeIcon(const QString &symbolName);

signals:
    // A click (or the panel's "activate") on the icon.
    void activated();

private:
    QSystemTrayIcon *tray_;
    QIcon icon_;
    QString description_;
    QString toolTip_;
};

} // namespace tesmar
