#include "App/WindowRegistry.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>
#include <QVariant>
#include <QWindow>

namespace tesmar {

namespace {

constexpr const char *identifierProperty = "tesmarWindowIdentifier";

QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom()};
}

// The offscreen platform (tests, grabbing windows) has no real screen to fit into.
bool hasScreensToFit()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Places a window once more when the window manager has framed it (its first exposure), should
// its real frame reach outside the available area.
class PlaceWhenFramed : public QObject {
public:
    PlaceWhenFramed(QWidget *window) : QObject(window), window_(window) { window->windowHandle()->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !window_->windowHandle()->isExposed())
            return false;
        watched->removeEventFilter(this);
        const QRect available = availableArea(window_);
        if (!available.isEmpty() && !available.contains(window_->frameGeometry())) {
            const WindowRegistry::Placement placed
                = WindowRegistry::placement(window_->size(), window_->minimumSize(), available, frameMargins(window_));
            window_->resize(placed.size);
            window_->move(placed.framePosition);
        }
        deleteLater();
        return false;
    }

private:
    QWidget *window_;
};

} // namespace

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    // The windows are top-level widgets without a parent: they go with the registry.
    for (const QPointer<QWidget> &window : windows_)
        delete window.data();
}

void WindowRegistry::registerWindow(const QString &identifier, Factory factory)
{
    factories_[identifier] = std::move(factory);
}

QStringList WindowRegistry::identifiers() const
{
    QStringList list;
    for (const auto &[identifier, factory] : factories_)
        list << identifier;
    return list;
}

std::vector<QWidget *> WindowRegistry::windows() const
{
    std::vector<QWidget *> list;
    for (const QPointer<QWidget> &window : windows_) {
        if (window)
            list.push_back(window.data());
    }
    return list;
}

QWidget *WindowRegistry::window(const QString &identifier) const
{
    for (QWidget *window : windows()) {
        if (identifierOf(window) == identifier)
            return window;
    }
    return nullptr;
}

QWidget *WindowRegistry::open(const QString &identifier)
{
    if (QWidget *existing = window(identifier)) {
        activate(existing);
        return existing;
    }
    const auto factory = factories_.find(identifier);
    if (factory == factories_.end()) {
        QTextStream(stdout) << "[Windows] No window is known as " << identifier << Qt::endl;
        return nullptr;
    }
    QWidget *created = factory->second();
    if (!created)
        return nullptr;
    created->setAttribute(Qt::WA_DeleteOnClose, true);
    created->setProperty(identifierProperty, identifier);
    if (created->objectName().isEmpty())
        created->setObjectName(identifier);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const QPointer<QWidget> &w) { return w.isNull(); }),
        windows_.end());
    placeOnScreen(created);
    windows_.emplace_back(created);
    emit windowCreated(identifier, created);
    activate(created);
    return created;
}

QMargins WindowRegistry::assumedFrame() { return {2, 32, 2, 2}; }

WindowRegistry::Placement WindowRegistry::placement(QSize wanted, QSize minimum, const QRect &available, const QMargins &frame)
{
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    // Centred; a window larger than the area, even at its minimum size, keeps its top-left corner
    // (and with it the title bar) in the area.
    return {QPoint(available.left() + std::max(0, (available.width() - outer.width()) / 2),
                available.top() + std::max(0, (available.height() - outer.height()) / 2)),
        size};
}

void WindowRegistry::placeOnScreen(QWidget *window)
{
    if (!hasScreensToFit())
        return;
    const QRect available = availableArea(window);
    if (available.isEmpty())
        return;
    QMargins frame = assumedFrame();
    for (const QWidget *other : windows()) {
        if (other != window && other->isVisible() && !frameMargins(other).isNull()) {
            frame = frameMargins(other);
            break;
        }
    }
    const Placement placed = placement(window->size(), window->minimumSize(), available, frame);
    window->resize(placed.size);
    window->move(placed.framePosition);
    window->winId(); // the native window, whose exposure tells when it has been framed
    if (window->windowHandle())
        new PlaceWhenFramed(window);
}

QString WindowRegistry::identifierOf(const QWidget *window)
{
    return window ? window->property(identifierProperty).toString() : QString();
}

void WindowRegistry::activate(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tesmar
