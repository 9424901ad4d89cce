#pragma once

#include "platform/Crypto.h"

#include <cstdint>
#include <mutex>

namespace orvane::platform::sim {

// Real SHA-256; random bytes from a seeded generator, so a test sees the same UUIDs on every run. A test can make
// the random source refuse.
class SimCrypto final : public Crypto {
public:
    explicit SimCrypto(std::uint64_t seed = 0x5eed);

    using Crypto::sha256;
    Sha256Digest sha256(std::span<const std::uint8_t> bytes) override;
    std::unique_ptr<Sha256Hasher> makeSha256Hasher() override;
    [[nodiscard]] std::expected<void, CryptoError> randomBytes(std::span<std::uint8_t> out) override;

    void setRandomFails(bool fail);
    void reseed(std::uint64_t seed);

private:
    std::uint64_t next();

    std::mutex mutex_;
    std::uint64_t state_;
    bool randomFails_ = false;
};

} // namespace orvane::platform::sim
