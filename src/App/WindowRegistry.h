#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tesmar {

// The application's windows by identifier ("dashboard", "settings"). Each identifier has a factory
// that builds a window of that kind. Opening an identifier brings its open window to the front, or
// builds one when none is open. Windows are deleted when they close, so a closed window is gone
// and the next open builds a fresh one.
//
// A window that is built is placed within the available area of its screen (the screen less its
// panels), frame included: centred, and made smaller than its default size where the area is
// smaller, though not smaller than its minimum size. Before the window manager has framed it the
// frame is taken to be that of another open window of the application (or a common title bar);
// once it is framed, a window whose frame still reaches outside the area is placed again. Not on
// the offscreen platform, which has no screen to fit.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget *()>;

    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    void registerWindow(const QString &identifier, Factory factory);
    bool isRegistered(const QString &identifier) const { return factories_.contains(identifier); }
    QStringList identifiers() const;

    // The first open window with this identifier, or null.
    QWidget *window(const QString &identifier) const;
    // Every open window, oldest first.
    std::vector<QWidget *> windows() const;

    // Brings the window with this identifier to the front, building it first when none is open.
    // Null for an identifier without a factory.
    QWidget *open(const QString &identifier);

    // The identifier a window was built for (empty for other widgets).
    static QString identifierOf(const QWidget *window);

    // Shows a window, restores it when minimised, raises it and asks for the keyboard focus.
    static void activate(QWidget *window);

    // Where a window of `wanted` size (its minimum `minimum`) with this `frame` goes in `available`.
    struct Placement {
        QPoint framePosition; // the frame's top-left corner
        QSize size;           // the window's own size, without the frame
    };
    static Placement placement(QSize wanted, QSize minimum, const QRect &available, const QMargins &frame);
    // The frame assumed for a window not framed yet when no other window is open.
    static QMargins assumedFrame();

signals:
    void windowCreated(const QString &identifier, QWidget *window);

private:
    void placeOnScreen(QWidget *window);

    std::map<QString, Factory> factories_;
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace tesmar
