#pragma once

#include <cstring>
#include <functional>
#include <optional>

#include <linux/netlink.h>

#include <QByteArray>
#include <QByteArrayView>

namespace tesmar {

// Reading netlink replies: walking the messages of a datagram and the attributes of a message, and
// one blocking dump request on a short-lived socket. The walkers are pure, so tests feed them
// datagrams they build themselves.
class NetlinkDump {
public:
    // Copies a struct out of a byte range: a datagram held in a QByteArray (or built by a test)
    // carries no alignment guarantee. False when the range is too short.
    template <typename T> static bool readStruct(QByteArrayView bytes, qsizetype offset, T &out)
    {
        if (offset < 0 || bytes.size() < offset + qsizetype(sizeof(T)))
            return false;
        std::memcpy(&out, bytes.data() + offset, sizeof(T));
        return true;
    }

    // Calls fn(header, body) for each message of a datagram until fn returns false. False when a
    // message is malformed (a length that is too small or runs past the datagram); the messages
    // before it have been handed out.
    static bool forEachMessage(QByteArrayView datagram,
        const std::function<bool(const nlmsghdr &header, QByteArrayView body)> &fn);

    // Calls fn(type, payload) for each attribute (struct nlattr / rtattr layout) from `offset` on.
    // Stops at a malformed attribute and returns false then.
    static bool forEachAttribute(QByteArrayView body, qsizetype offset,
        const std::function<void(int type, QByteArrayView payload)> &fn);

    // The text of a NUL-terminated string attribute.
    static QByteArray string(QByteArrayView payload);

    // What a dump's reply datagrams amount to.
    enum class Outcome { done, failed };

    // Sends `request` (a complete netlink message: a dump with NLM_F_DUMP, or one question with
    // NLM_F_ACK; its sequence number is set here) on a new socket of `protocol` in the calling
    // thread's network namespace, and hands each reply datagram to `onDatagram` until the kernel's
    // NLMSG_DONE or its acknowledgement (NLMSG_ERROR with error 0). Any other NLMSG_ERROR reply, a
    // malformed datagram, a socket that cannot be made or a reply that takes more than `timeoutMs`
    // give `failed` (the errno, when there is one, in *error). Blocking: worker threads, or the main
    // thread for the quick route dumps.
    static Outcome request(int protocol, QByteArray request, const std::function<void(QByteArrayView datagram)> &onDatagram,
        int timeoutMs = 2000, int *error = nullptr);
};

} // namespace tesmar
