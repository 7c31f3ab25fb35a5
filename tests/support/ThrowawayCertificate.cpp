#include "support/ThrowawayCertificate.h"

#include <QFile>

#include "support/IsolatedNetwork.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {

std::optional<ThrowawayCertificate> makeThrowawayCertificate(const QString &openssl, const QString &commonName,
    const QString &subjectAltName)
{
    ScratchDir dir;
    const QString keyFile = dir.file(QStringLiteral("key.pem"));
    const QString certificateFile = dir.file(QStringLiteral("cert.pem"));
    const int exitCode = runCommand(openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + subjectAltName, QStringLiteral("-keyout"),
            keyFile, QStringLiteral("-out"), certificateFile});
    QFile keyPem(keyFile);
    QFile certificatePem(certificateFile);
    if (exitCode != 0 || !keyPem.open(QIODevice::ReadOnly) || !certificatePem.open(QIODevice::ReadOnly))
        return std::nullopt;
    ThrowawayCertificate made{QSslCertificate(certificatePem.readAll()), QSslKey(keyPem.readAll(), QSsl::Ec)};
    if (made.certificate.isNull() || made.key.isNull())
        return std::nullopt;
    return made;
}

} // namespace tesmar::test
