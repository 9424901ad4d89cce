#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testsupport {

struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

struct ServerCertificateOptions {
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> ipAddresses{"127.0.0.1"};
    // Validity relative to now; a negative end makes an expired certificate.
    std::chrono::seconds validFrom{-3600};
    std::chrono::seconds validUntil{24 * 3600};
};

// A certificate authority made by the test run itself (P-256 keys, SHA-256 signatures, generated in memory in a few
// milliseconds). Clients trust it through their configuration; nothing ever turns verification off.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(std::string commonName = "Orvane Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& certificatePem() const { return certificatePem_; }
    // A leaf certificate for the loopback names, signed by this authority.
    TestCertificate issueServerCertificate(const ServerCertificateOptions& options = {}) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

} // namespace orvane::testsupport
