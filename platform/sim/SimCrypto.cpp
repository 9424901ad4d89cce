/*
 * Gives real SHA-256 hashing through a portable hasher and fills random bytes from a seeded 64-bit
 * generator, so reseeding with the same value replays the same bytes.
 */
#include "platform/sim/SimCrypto.h"

#include "platform/sim/PortableSha256.h"

namespace orvane::platform::sim {

SimCrypto::SimCrypto(std::uint64_t seed) : state_(seed) {}

// Hashing keeps no shared state and takes no lock.
Sha256Digest SimCrypto::sha256(std::span<const std::uint8_t> bytes) {
    PortableSha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::unique_ptr<Sha256Hasher> SimCrypto::makeSha256Hasher() {
    return std::make_unique<PortableSha256>();
}

// splitmix64: tiny, fast and good enough to make simulated identifiers distinct and reproducible.
std::uint64_t SimCrypto::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::expected<void, CryptoError> SimCrypto::randomBytes(std::span<std::uint8_t> out) {
    std::lock_guard lock(mutex_);
    // While failing, no bytes are written and the generator does not advance.
    if (randomFails_)
        return std::unexpected(CryptoError("simulated random source failure"));
    std::size_t i = 0;
    while (i < out.size()) {
        auto word = next();
        // Each word gives up to eight bytes, lowest first: a request for 10 bytes takes two words
        // and drops the top six bytes of the second, so the state always advances by whole words.
        for (int b = 0; b < 8 && i < out.size(); ++b, ++i)
            out[i] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return {};
}

void SimCrypto::setRandomFails(bool fail) {
    std::lock_guard lock(mutex_);
    randomFails_ = fail;
}

void SimCrypto::reseed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    state_ = seed;
}

} // namespace orvane::platform::sim
