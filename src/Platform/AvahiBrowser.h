#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tesmar {

class BusNameOwner;

// DNS-SD service browsing through the Avahi daemon on D-Bus (org.freedesktop.Avahi): one
// ServiceBrowser per service type, found services reported as they come (ItemNew), and resolution
// of a found service to its IPv4 address and port (ResolveService).
//
// Without a daemon (no bus, or nobody owns the name) there are simply no services: the first time
// that happens in this process one line is logged, and `allForNow` is emitted. Only signals sent by
// the owner of org.freedesktop.Avahi are listened to. Names, hosts and types that come back are
// network data; nothing here interprets them beyond passing them on.
//
// Lives on the thread that made it, which runs an event loop; all signals and completions arrive
// there. Destroying it frees its browsers and drops pending completions.
class AvahiBrowser : public QObject {
    Q_OBJECT
public:
    struct Service {
        int interfaceIndex = -1;
        int protocol = -1;
        QString name;
        QString type;
        QString domain;
        bool operator==(const Service &) const = default;
    };

    struct ResolvedService {
        QString name;
        QString type;
        QString domain;
        QString host;    // the host's DNS-SD name, e.g. "printer.local"
        QString address; // numeric IPv4
        quint16 port = 0;
        bool operator==(const ResolvedService &) const = default;
    };

    using ResolveCompletion = std::function<void(const std::optional<ResolvedService> &)>;

    static constexpr const char *serviceName = "org.freedesktop.Avahi";

    explicit AvahiBrowser(const QDBusConnection &bus, QObject *parent = nullptr);
    // On the system bus, where the daemon lives.
    static std::unique_ptr<AvahiBrowser> onSystemBus(QObject *parent = nullptr);
    ~AvahiBrowser() override;

    // Starts one browser per type in `domain` on every interface, IPv4 and IPv6. Calling it again
    // adds browsers.
    void browse(const QStringList &types, const QString &domain = QStringLiteral("local"));
    // Frees every browser (late browsers are freed as they are created). Resolutions under way
    // still complete.
    void stop();
    bool isBrowsing() const { return browsing_; }

    // Resolves a found service to an IPv4 address within `timeoutMs`. The completion runs once on
    // this object's thread, with nothing when it could not be resolved, unless this object is
    // destroyed first.
    void resolve(const Service &service, int timeoutMs, ResolveCompletion completion);

signals:
    void serviceFound(const tesmar::AvahiBrowser::Service &service);
    // "Bonjour browser for <type> failed: <error>" has been logged.
    void browserFailed(const QString &type, const QString &error);
    // Every browser has reported what it knows for now, or failed; or there is no daemon.
    void allForNow();

private slots:
    void onItemNew(const QDBusMessage &message);
    void onAllForNow(const QDBusMessage &message);
    void onFailure(const QDBusMessage &message);

private:
    struct Browser {
        QString type;
        QString path; // empty until the daemon has answered
        bool settled = false;
    };

    void subscribe();
    void created(std::size_t index, const QDBusMessage &reply);
    void handle(const QDBusMessage &message);
    void settle(Browser &browser);
    void checkAllForNow();
    void free(const QString &path);
    void reportUnavailable(const QString &reason);

    QDBusConnection bus_;
    BusNameOwner *daemon_ = nullptr; // who owns org.freedesktop.Avahi
    QString domain_;
    std::vector<Browser> browsers_;
    std::vector<QDBusMessage> early_; // signals for browsers whose path is not known yet
    bool subscribed_ = false;
    bool browsing_ = false;
    bool allForNowSent_ = false;
};

} // namespace tesmar

Q_DECLARE_METATYPE(tesmar::AvahiBrowser::Service)
