#include "platform/linux/LinuxCrypto.h"

#include <cerrno>
#include <openssl/sha.h>
#include <sys/random.h>

namespace orvane::platform::linux_host {

namespace {

// SHA-256 by OpenSSL's own digest functions rather than its EVP layer: the EVP layer's first use loads OpenSSL's
// providers and their algorithm tables (about 100 KB of heap kept for the process's life), which launching paid for
// one digest of the bundle identifier. These functions are deprecated in OpenSSL 3 in favour of EVP, not removed, and
// compute the same digest with no set-up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class OpenSslSha256 final : public Sha256Hasher {
public:
    OpenSslSha256() {
        if (SHA256_Init(&context_) != 1)
            throw CryptoError("SHA-256 context");
    }

    using Sha256Hasher::update;
    void update(std::span<const std::uint8_t> bytes) override {
        if (!bytes.empty() && SHA256_Update(&context_, bytes.data(), bytes.size()) != 1)
            throw CryptoError("SHA-256 update");
    }
    Sha256Digest finish() override {
        Sha256Digest digest{};
        if (SHA256_Final(digest.data(), &context_) != 1)
            throw CryptoError("SHA-256 final");
        return digest;
    }

private:
    SHA256_CTX context_{};
};

#pragma GCC diagnostic pop

} // namespace

Sha256Digest LinuxCrypto::sha256(std::span<const std::uint8_t> bytes) {
    OpenSslSha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::unique_ptr<Sha256Hasher> LinuxCrypto::makeSha256Hasher() {
    return std::make_unique<OpenSslSha256>();
}

// The kernel's generator rather than OpenSSL's: the first RAND_bytes sets up OpenSSL's providers and generators
// (about 200 KB of heap kept for the process's life), and an idle application needs a few random identifiers only.
// OpenSSL seeds its own generator from the same source. A call may fill less than asked (large buffers, signals).
std::expected<void, CryptoError> LinuxCrypto::randomBytes(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const auto filled = ::getrandom(out.data(), out.size(), 0);
        if (filled < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(CryptoError("the random generator refused"));
        }
        out = out.subspan(static_cast<std::size_t>(filled));
    }
    return {};
}

} // namespace orvane::platform::linux_host
