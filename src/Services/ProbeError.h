#pragma once

#include <QString>

namespace tesmar {

// Why a probe failed, as reported by the layer that failed: domain "POSIX" with an errno for TCP
// connections, "DNS" with getaddrinfo's return code, "HTTP" with a QNetworkReply::NetworkError.
struct ProbeError {
    QString domain;
    int code = 0;
    QString message;

    bool operator==(const ProbeError &) const = default;
};

} // namespace tesmar
