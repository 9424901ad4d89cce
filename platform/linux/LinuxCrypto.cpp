#include "platform/linux/LinuxCrypto.h"

#include <climits>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace orvane::platform::linux_host {

namespace {

class OpenSslSha256 final : public Sha256Hasher {
public:
    OpenSslSha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
            throw CryptoError("SHA-256 context");
    }
    ~OpenSslSha256() override { EVP_MD_CTX_free(context_); }
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    using Sha256Hasher::update;
    void update(std::span<const std::uint8_t> bytes) override {
        if (!bytes.empty() && EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1)
            throw CryptoError("SHA-256 update");
    }
    Sha256Digest finish() override {
        Sha256Digest digest{};
        unsigned length = 0;
        if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size())
            throw CryptoError("SHA-256 final");
        return digest;
    }

private:
    EVP_MD_CTX* context_;
};

} // namespace

Sha256Digest LinuxCrypto::sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::unique_ptr<Sha256Hasher> LinuxCrypto::makeSha256Hasher() {
    return std::make_unique<OpenSslSha256>();
}

std::expected<void, CryptoError> LinuxCrypto::randomBytes(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        auto chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1)
            return std::unexpected(CryptoError("the random generator refused"));
        out = out.subspan(chunk);
    }
    return {};
}

} // namespace orvane::platform::linux_host
