#pragma once

#include "platform/Crypto.h"

#include <array>
#include <cstdint>

namespace orvane::platform::sim {

// SHA-256 in plain C++ (FIPS 180-4), so the simulated desktop needs no crypto library.
class PortableSha256 final : public Sha256Hasher {
public:
    PortableSha256();
    using Sha256Hasher::update;
    void update(std::span<const std::uint8_t> bytes) override;
    Sha256Digest finish() override;

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};

} // namespace orvane::platform::sim
