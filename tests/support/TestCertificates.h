#pragma once
// Certificates made at test time (OpenSSL): a throw-away CA and server certificates it signs,
// for the loopback TLS servers of the tests and benchmarks.
#include <QByteArray>
#include <QStringList>

namespace tunelog::test {

struct PemCertificate {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

// A self-signed CA certificate with its key (P-256).
PemCertificate makeTestCa(const QString& commonName);

// A server certificate signed by `ca` for the given DNS names and IP addresses, valid from
// now + notBeforeSeconds to now + notAfterSeconds (negative values lie in the past).
PemCertificate makeTestServerCertificate(const PemCertificate& ca, const QStringList& dnsNames,
                                         const QStringList& ipAddresses, qint64 notBeforeSeconds,
                                         qint64 notAfterSeconds);

} // namespace tunelog::test
