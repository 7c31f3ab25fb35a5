#include "App/WindowRegistry.h"

#include <algorithm>

#include <QTextStream>
#include <QVariant>

namespace tesmar {

namespace {

constexpr const char *identifierProperty = "tesmarWindowIdentifier";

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
    windows_.emplace_back(created);
    emit windowCreated(identifier, created);
    activate(created);
    return created;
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
