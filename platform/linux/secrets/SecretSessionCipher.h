#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

// One secret as it travels inside an encrypted session: the initialisation vector and the ciphertext.
struct SealedSecret {
    std::vector<std::uint8_t> parameters;
    std::vector<std::uint8_t> value;
};

// Our half of a Secret Service session of the "dh-ietf1024-sha256-aes128-cbc-pkcs7" kind: a Diffie-Hellman exchange
// over the 1024-bit IETF group, HKDF-SHA256 (no salt, no info) of the shared value to an AES-128 key, and secrets in
// AES-128-CBC with PKCS#7 padding under a fresh initialisation vector each. The service plays the same role with its
// own key pair, so two ciphers that agree on each other's public keys can read what the other seals.
class SecretSessionCipher {
public:
    static constexpr const char* kAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

    // A fresh key pair; the private half never leaves this object.
    [[nodiscard]] static std::expected<SecretSessionCipher, std::string> generate();
    SecretSessionCipher(SecretSessionCipher&& other) noexcept;
    SecretSessionCipher& operator=(SecretSessionCipher&& other) noexcept;
    SecretSessionCipher(const SecretSessionCipher&) = delete;
    SecretSessionCipher& operator=(const SecretSessionCipher&) = delete;
    ~SecretSessionCipher();

    // Big-endian, as the peer sends its own.
    const std::vector<std::uint8_t>& publicKey() const { return publicKey_; }
    // Derives the session key from the peer's public key; refuses a key outside the group's safe range.
    [[nodiscard]] std::expected<void, std::string> agree(std::span<const std::uint8_t> peerPublicKey);
    [[nodiscard]] std::expected<SealedSecret, std::string> seal(std::span<const std::uint8_t> plain) const;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> open(const SealedSecret& sealed) const;

private:
    SecretSessionCipher() = default;
    void wipe();

    std::vector<std::uint8_t> privateKey_;
    std::vector<std::uint8_t> publicKey_;
    std::vector<std::uint8_t> sessionKey_;
};

} // namespace orvane::platform::linux_host
