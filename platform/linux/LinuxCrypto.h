#pragma once

#include "platform/Crypto.h"

namespace orvane::platform::linux_host {

// SHA-256 by OpenSSL; random bytes from the kernel's cryptographic generator.
class LinuxCrypto final : public Crypto {
public:
    using Crypto::sha256;
    Sha256Digest sha256(std::span<const std::uint8_t> bytes) override;
    std::unique_ptr<Sha256Hasher> makeSha256Hasher() override;
    [[nodiscard]] std::expected<void, CryptoError> randomBytes(std::span<std::uint8_t> out) override;
};

} // namespace orvane::platform::linux_host
