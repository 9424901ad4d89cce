/*
 * Builds an in-memory certificate authority with OpenSSL. The constructor creates a P-256 key and
 * a self-signed CA certificate; each server leaf issued later gets a fresh key of its own and is
 * signed with the CA's key. Both are returned as PEM text. The anonymous helpers make keys and
 * bare certificates, add X.509v3 extensions and encode to PEM, and every failure they check
 * surfaces as std::runtime_error through check. The CA key and certificate live in the private
 * Keys struct, which the authority owns for its whole lifetime.
 */
#include "tests/support/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orvane::testsupport {

namespace {

// These deleters let unique_ptr release each OpenSSL object with its matching free function.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertificatePointer = std::unique_ptr<X509, CertificateDeleter>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate authority: ") + what);
}

KeyPointer makeKey() {
    KeyPointer key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

// A memory BIO collects the PEM text. BIO_get_mem_data points into the BIO's own buffer, which has
// no terminator, so the text is copied using the returned length before the BIO is freed.
std::string toPem(X509* certificate) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate encoding failed");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string toPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    // The key is written without encryption: there is no cipher and no passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key encoding failed");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Giving the context both the issuer and the subject lets values such as the key identifiers
    // be derived from the right certificates. The nodb setting means no configuration database is
    // consulted.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "bad extension");
    // The certificate keeps its own copy of the extension, so the local one is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

CertificatePointer makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, std::chrono::seconds from,
                                   std::chrono::seconds until) {
    CertificatePointer certificate(X509_new());
    check(certificate != nullptr, "allocation failed");
    // The value 2 denotes an X.509 v3 certificate, the version that carries extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive when it is encoded as a DER integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Both bounds are offsets from the current time. The default from of -3600 puts notBefore one
    // hour in the past, so the certificate is already valid when issued.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(from.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(until.count()));
    // Only the subject name, with a single CN, is filled in here; callers set the issuer name and
    // sign.
    X509_set_pubkey(certificate.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return certificate;
}

} // namespace

struct TestCertificateAuthority::Keys {
    KeyPointer key;
    CertificatePointer certificate;
};

// The CA is valid from one hour ago until seven days ahead. Its issuer name equals its subject
// name and it is signed with its own key, which makes it self-signed.
TestCertificateAuthority::TestCertificateAuthority(std::string commonName) : keys_(std::make_unique<Keys>()) {
    keys_->key = makeKey();
    keys_->certificate =
        makeCertificate(keys_->key.get(), commonName, std::chrono::seconds(-3600), std::chrono::seconds(7 * 86400));
    X509* ca = keys_->certificate.get();
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    // The critical CA:TRUE constraint and keyCertSign usage allow it to sign certificates. The
    // hash-derived subject key identifier is what each leaf's authority key identifier copies.
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(ca, keys_->key.get(), EVP_sha256()) > 0, "signing failed");
    certificatePem_ = toPem(ca);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificate TestCertificateAuthority::issueServerCertificate(const ServerCertificateOptions& options) const {
    KeyPointer leafKey = makeKey();
    // The common name is the first DNS name, or the first IP address when there are no DNS names.
    // With the defaults it is localhost.
    std::string commonName = options.dnsNames.empty() ? options.ipAddresses.front() : options.dnsNames.front();
    CertificatePointer leaf = makeCertificate(leafKey.get(), commonName, options.validFrom, options.validUntil);
    X509* ca = keys_->certificate.get();
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca));
    // All names are joined into one comma-separated subjectAltName value. The defaults give
    // DNS:localhost,IP:127.0.0.1.
    std::string names;
    for (const auto& dns : options.dnsNames)
        names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : options.ipAddresses)
        names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
    addExtension(leaf.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf.get(), ca, NID_key_usage, "critical,digitalSignature");
    addExtension(leaf.get(), ca, NID_ext_key_usage, "serverAuth");
    // keyid takes the identifier from the CA certificate, which is why the CA is passed as the
    // issuer in the context.
    addExtension(leaf.get(), ca, NID_authority_key_identifier, "keyid");
    // With no names at all, the extension is left out rather than added empty.
    if (!names.empty())
        addExtension(leaf.get(), ca, NID_subject_alt_name, names);
    // The leaf is signed with the CA's key, not its own, so clients that trust the CA accept it.
    check(X509_sign(leaf.get(), keys_->key.get(), EVP_sha256()) > 0, "signing failed");
    return TestCertificate{toPem(leaf.get()), toPem(leafKey.get())};
}

} // namespace orvane::testsupport
