#pragma once

#include <optional>

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace tesmar::test {

// A self-signed certificate and its key, valid for a day, for a loopback TLS server.
struct ThrowawayCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// Made by `openssl` (the caller finds it, and skips or fails without it) for `commonName` and
// `subjectAltName` ("DNS:tls.test", "IP:127.0.0.1"). Empty when openssl failed.
std::optional<ThrowawayCertificate> makeThrowawayCertificate(const QString &openssl, const QString &commonName,
    const QString &subjectAltName);

} // namespace tesmar::test
