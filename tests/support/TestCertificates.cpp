/*
 * Builds X.509 certificates in memory with OpenSSL and hands them on as PEM text. Both makers
 * create a fresh P-256 key, take a bare certificate from newCert, set the issuer, add the
 * extensions and sign last, because the signature covers all that was set before. The server maker
 * first parses the CA's PEM pair back into OpenSSL objects, whose name and key then serve as
 * issuer and signer. OpenSSL objects sit in unique_ptr types, so they are freed even when check
 * throws.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tunelog::test {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

QByteArray bioBytes(BIO* bio)
{
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the caller frees
    // the BIO.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, n);
}

QByteArray certPem(X509* cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    return bioBytes(bio.get());
}

QByteArray keyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    return bioBytes(bio.get());
}

Cert readCert(const QByteArray& pem)
{
    // The BIO reads straight from pem's bytes without copying them, so pem has to outlive it.
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "read certificate");
    return cert;
}

Key readKey(const QByteArray& pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates to take key data from: "hash" is computed from
    // the subject's public key, "keyid:always" is taken from the issuer. The subject's key must
    // therefore be set before this call, as newCert does.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

Cert newCert(EVP_PKEY* key, const QString& commonName, qint64 notBefore, qint64 notAfter)
{
    Cert cert(X509_new());
    // Versions count from zero: 2 stands for X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit (0xFF becomes 0x7F) keeps the encoded serial within 16 bytes; with the
    // bit set, DER would put a zero byte in front.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Both times are offsets in seconds from now, so -3600 means valid since an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(notBefore));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(notAfter));
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

} // namespace

PemCertificate makeTestCa(const QString& commonName)
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "CA key");
    Cert cert = newCert(key.get(), commonName, -3600, 10LL * 365 * 86400);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificates' authority key identifier is copied from this one; without it
    // "keyid:always" would fail.
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign CA");
    return {certPem(cert.get()), keyPem(key.get())};
}

PemCertificate makeTestServerCertificate(const PemCertificate& ca, const QStringList& dnsNames,
                                         const QStringList& ipAddresses, qint64 notBeforeSeconds,
                                         qint64 notAfterSeconds)
{
    Cert caCert = readCert(ca.certificatePem);
    Key caKey = readKey(ca.privateKeyPem);
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "server key");
    // The common name is the first DNS name, else the first address, else empty.
    const QString cn = dnsNames.isEmpty() ? ipAddresses.value(0) : dnsNames.first();
    Cert cert = newCert(key.get(), cn, notBeforeSeconds, notAfterSeconds);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    QStringList san;
    for (const QString& d : dnsNames)
        san << QStringLiteral("DNS:") + d;
    for (const QString& ip : ipAddresses)
        san << QStringLiteral("IP:") + ip;
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    if (!san.isEmpty())
        addExtension(cert.get(), caCert.get(), NID_subject_alt_name, san.join(QLatin1Char(',')).toUtf8());
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");
    return {certPem(cert.get()), keyPem(key.get())};
}

} // namespace tunelog::test
