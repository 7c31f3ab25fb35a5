#include "Platform/NameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include <QUrl>

#include "Utilities/AddressRange.h"

namespace tesmar {

namespace {

// The bytes handed to the resolver: plain ASCII as it is, international names in their ACE form.
QByteArray encodedName(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return {};
    bool ascii = true;
    for (QChar c : name) {
        if (c.unicode() > 0x7f) {
            ascii = false;
            break;
        }
    }
    return ascii ? name.toLatin1() : QUrl::toAce(name);
}

NameResolver::Answer resolve(const QString &name, int family, int flags)
{
    NameResolver::Answer answer;
    const QByteArray encoded = encodedName(name);
    if (encoded.isEmpty()) {
        answer.status = EAI_NONAME;
        return answer;
    }

    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *list = nullptr;
    answer.status = ::getaddrinfo(encoded.constData(), nullptr, &hints, &list);
    if (answer.status != 0) {
        if (list)
            ::freeaddrinfo(list);
        return answer;
    }
    for (addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (!entry->ai_addr || entry->ai_addrlen == 0 || entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        NameResolver::Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        address.text = NameResolver::numericText(entry->ai_addr, entry->ai_addrlen);
        if (address.text.isEmpty())
            continue;
        answer.addresses.push_back(std::move(address));
    }
    ::freeaddrinfo(list);
    return answer;
}

} // namespace

QString NameResolver::Answer::errorText() const
{
    if (status == 0)
        return addresses.empty() ? QStringLiteral("No address") : QString();
    return QString::fromLocal8Bit(::gai_strerror(status));
}

bool NameResolver::Address::isUniqueLocal() const
{
    if (family() != AF_INET6)
        return false;
    return AddressRange::isUniqueLocal(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_addr.s6_addr);
}

bool NameResolver::nameHasNoAddress(int status) { return status == EAI_NONAME || status == EAI_NODATA; }

NameResolver::Answer NameResolver::lookup(const QString &name, int family)
{
    return resolve(name, family, 0);
}

NameResolver::Answer NameResolver::numeric(const QString &host)
{
    return resolve(host, AF_UNSPEC, AI_NUMERICHOST);
}

NameResolver::Address NameResolver::withPort(Address address, quint16 port)
{
    if (address.family() == AF_INET)
        reinterpret_cast<sockaddr_in *>(&address.storage)->sin_port = htons(port);
    else if (address.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&address.storage)->sin6_port = htons(port);
    return address;
}

QString NameResolver::numericText(const sockaddr *address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    if (!address || ::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return QString::fromLatin1(host);
}

QString NameResolver::ipv4Text(const void *networkOrderBytes)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, networkOrderBytes, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

} // namespace tesmar
