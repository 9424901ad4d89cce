#pragma once

#include "concurrency/Error.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvane::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// 64 lower-case hexadecimal digits.
std::string toLowerHex(std::span<const std::uint8_t> bytes);

// Incremental SHA-256 for data that arrives in pieces (files, streams).
class Sha256Hasher {
public:
    virtual ~Sha256Hasher() = default;
    virtual void update(std::span<const std::uint8_t> bytes) = 0;
    // Ends the computation; the hasher must not be used afterwards.
    virtual Sha256Digest finish() = 0;

    void update(std::string_view text) {
        update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

class CryptoError : public Error {
public:
    explicit CryptoError(std::string detail) : Error("crypto: " + std::move(detail)) {}
};

// Digests, secure random bytes and random identifiers. Safe to call from any thread.
class Crypto {
public:
    virtual ~Crypto() = default;

    virtual Sha256Digest sha256(std::span<const std::uint8_t> bytes) = 0;
    virtual std::unique_ptr<Sha256Hasher> makeSha256Hasher() = 0;
    // Fills `out` with cryptographically secure random bytes; the platform may refuse (then `out` is unspecified). The
    // simulated desktop's bytes come from a seeded generator instead, so its runs repeat.
    [[nodiscard]] virtual std::expected<void, CryptoError> randomBytes(std::span<std::uint8_t> out) = 0;

    Sha256Digest sha256(std::string_view text) {
        return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // A fresh version 4 UUID. Throws CryptoError when no random bytes can be had.
    Uuid randomUuid();
};

} // namespace orvane::platform
