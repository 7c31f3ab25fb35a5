#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tesmar {

// The application's windows by identifier ("dashboard", "settings"). Each identifier has a factory
// that builds a window of that kind. Opening an identifier brings its open window to the front, or
// builds one when none is open. Windows are deleted when they close, so a closed window is gone
// and the next open builds a fresh one.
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

signals:
    void windowCreated(const QString &identifier, QWidget *window);

private:
    std::map<QString, Factory> factories_;
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace tesmar
