#pragma once

#include <sys/socket.h>

#include <vector>

#include <QString>

namespace tesmar {

// Name resolution through the system resolver (getaddrinfo), as TCP stream addresses.
// `lookup` blocks for as long as the resolver takes, so it runs off the main thread
// (BackgroundTask with BackgroundTask::lookupPool()); `numeric` never blocks and never queries.
class NameResolver {
public:
    struct Address {
        sockaddr_storage storage{};
        socklen_t length = 0;
        QString text; // numeric form ("192.0.2.1", "fe80::1%eth0")

        int family() const { return storage.ss_family; }
        // An IPv6 unique local address (fc00::/7): the private addresses of IPv6 (AddressRange).
        bool isUniqueLocal() const;
        const sockaddr *sockAddr() const { return reinterpret_cast<const sockaddr *>(&storage); }
    };

    struct Answer {
        int status = 0; // getaddrinfo's return code: 0 on success, an EAI_* code otherwise
        std::vector<Address> addresses;

        bool ok() const { return status == 0 && !addresses.empty(); }
        // The resolver's own description of the status ("Name or service not known").
        QString errorText() const;
    };

    // Whether a lookup that ended with `status` (getaddrinfo's code) was answered: the name has no
    // address because it does not exist (NXDOMAIN: EAI_NONAME) or exists without an address record
    // (NODATA: EAI_NODATA), or it cannot be a name at all (EAI_NONAME). The resolver did its work;
    // the name is what failed. Every other failure (no answer in time, a server failure or refusal:
    // EAI_AGAIN; EAI_FAIL; the system's own errors) is a failure of the resolver.
    static bool nameHasNoAddress(int status);

    // Every address of `name` in resolver order, IPv4 and IPv6 (or only `family`), each once.
    // A name that is already a numeric address comes back without a query. A name that cannot be
    // encoded (empty, embedded NUL, invalid international name) fails with EAI_NONAME.
    static Answer lookup(const QString &name, int family = AF_UNSPEC);

    // `host` as a numeric IPv4 or IPv6 address; EAI_NONAME when it is a name.
    static Answer numeric(const QString &host);

    // An address with `port` set (IPv4 and IPv6).
    static Address withPort(Address address, quint16 port);

    // The numeric text of a socket address; empty when it cannot be formatted.
    static QString numericText(const sockaddr *address, socklen_t length);

    // One IPv4 address in dotted form, from its 4 bytes in network order.
    static QString ipv4Text(const void *networkOrderBytes);
};

} // namespace tesmar
