/*
 * Implements our half of the encrypted Secret Service session with OpenSSL's BIGNUM, HKDF and EVP
 * cipher calls. generate makes the key pair and stores both halves as 128-byte big-endian arrays.
 * agree turns the peer's public key and the stored private exponent back into numbers, computes
 * the shared value and keeps only the derived 16-byte key. seal and open refuse to work until that
 * key exists. The group is built anew in each call, and private exponents and shared values live
 * in OpenSSL's secure heap and are cleansed when no longer needed.
 */
#include "platform/linux/secrets/SecretSessionCipher.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <utility>

namespace orvane::platform::linux_host {

namespace {

constexpr std::size_t kGroupBytes = 128; // the 1024-bit group's prime
constexpr std::size_t kSessionKeyBytes = 16;
// One AES block: the length of the initialisation vector, the unit ciphertexts come in, and the
// most that PKCS#7 padding can add.
constexpr std::size_t kBlockBytes = 16;

struct BignumRelease {
    // BN_clear_free zeroes the number before freeing it, so private exponents and shared values
    // leave no copy in freed memory.
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumRelease>;

struct BignumContextRelease {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};

struct KeyContextRelease {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

struct CipherContextRelease {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextRelease>;

// The group both sides compute in: RFC 2409's second Oakley prime with generator 2.
struct DiffieHellmanGroup {
    Bignum prime{BN_get_rfc2409_prime_1024(nullptr)};
    Bignum generator{BN_new()};
    std::unique_ptr<BN_CTX, BignumContextRelease> context{BN_CTX_secure_new()};

    // Must be called before the group is used, because it is what sets the generator to 2; BN_new
    // leaves it at zero. It returns false when any of the three allocations failed.
    bool ready() { return prime && generator && context && BN_set_word(generator.get(), 2) == 1; }
};

// Writes the number big-endian, left-padded with zero bytes to the prime's 128 bytes, so a value
// whose top byte is zero still has the fixed length. Every value passed here is reduced modulo the
// prime, so it fits.
std::vector<std::uint8_t> bytesOf(const BIGNUM* number) {
    std::vector<std::uint8_t> bytes(kGroupBytes);
    BN_bn2binpad(number, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// HKDF-SHA256 of the shared value without salt or info, as the service derives its copy of the key.
std::expected<std::vector<std::uint8_t>, std::string> sessionKeyOf(std::span<const std::uint8_t> shared) {
    // HKDF is given only the digest and the key, with no salt and no info, and expands to exactly
    // 16 bytes. A derive that reports any other length counts as failure.
    std::unique_ptr<EVP_PKEY_CTX, KeyContextRelease> context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    std::vector<std::uint8_t> key(kSessionKeyBytes);
    std::size_t length = key.size();
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(context.get(), shared.data(), static_cast<int>(shared.size())) != 1 ||
        EVP_PKEY_derive(context.get(), key.data(), &length) != 1 || length != key.size())
        return std::unexpected("cannot derive the session key");
    return key;
}

} // namespace

// Trace of the range: upper becomes p - 1 - 2 = p - 3, BN_priv_rand_range draws from 0..p - 4, and
// adding 2 moves that to 2..p - 2. The public key is g^x mod p, and the Bignums are released, the
// exponent cleared, on every return path.
std::expected<SecretSessionCipher, std::string> SecretSessionCipher::generate() {
    DiffieHellmanGroup group;
    Bignum exponent(BN_secure_new());
    Bignum upper(BN_new());
    Bignum pub(BN_new());
    if (!group.ready() || !exponent || !upper || !pub)
        return std::unexpected("cannot set up the key exchange");
    // A private exponent in [2, p - 2]: 0, 1 and p - 1 would give the peer a public key that gives the secret away.
    if (!BN_sub(upper.get(), group.prime.get(), BN_value_one()) || !BN_sub_word(upper.get(), 2) ||
        BN_priv_rand_range(exponent.get(), upper.get()) != 1 || !BN_add_word(exponent.get(), 2))
        return std::unexpected("cannot make a private key");
    if (BN_mod_exp(pub.get(), group.generator.get(), exponent.get(), group.prime.get(), group.context.get()) != 1)
        return std::unexpected("cannot make a public key");
    // A cipher is built only here, through the private default constructor, so it always holds a
    // key pair but no session key until agree succeeds.
    SecretSessionCipher cipher;
    cipher.privateKey_ = bytesOf(exponent.get());
    cipher.publicKey_ = bytesOf(pub.get());
    return cipher;
}

// Takes all three keys; the moved-from object's destructor then cleanses whatever is left in it.
SecretSessionCipher::SecretSessionCipher(SecretSessionCipher&& other) noexcept
    : privateKey_(std::move(other.privateKey_)), publicKey_(std::move(other.publicKey_)),
      sessionKey_(std::move(other.sessionKey_)) {}

SecretSessionCipher& SecretSessionCipher::operator=(SecretSessionCipher&& other) noexcept {
    if (this != &other) {
        // Cleanses this object's own private and session keys before they are replaced, so their
        // bytes are not freed uncleared. The self-move check keeps it from wiping the keys it is
        // about to keep.
        wipe();
        privateKey_ = std::move(other.privateKey_);
        publicKey_ = std::move(other.publicKey_);
        sessionKey_ = std::move(other.sessionKey_);
    }
    return *this;
}

SecretSessionCipher::~SecretSessionCipher() {
    wipe();
}

// Only the private and session keys are secret; the public key is left as it is.
void SecretSessionCipher::wipe() {
    OPENSSL_cleanse(privateKey_.data(), privateKey_.size());
    OPENSSL_cleanse(sessionKey_.data(), sessionKey_.size());
}

std::expected<void, std::string> SecretSessionCipher::agree(std::span<const std::uint8_t> peerPublicKey) {
    DiffieHellmanGroup group;
    Bignum peer(BN_bin2bn(peerPublicKey.data(), static_cast<int>(peerPublicKey.size()), nullptr));
    // The stored exponent is read back into a secure-heap number. The peer key is parsed
    // big-endian at whatever length it arrived.
    Bignum exponent(BN_bin2bn(privateKey_.data(), static_cast<int>(privateKey_.size()), BN_secure_new()));
    Bignum limit(BN_new());
    Bignum shared(BN_secure_new());
    if (!group.ready() || !peer || !exponent || !limit || !shared ||
        !BN_sub(limit.get(), group.prime.get(), BN_value_one()))
        return std::unexpected("cannot set up the key exchange");
    // 1 < y < p - 1, or the shared value would be one an eavesdropper knows.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), limit.get()) >= 0)
        return std::unexpected("the service's public key is outside the group");
    if (BN_mod_exp(shared.get(), peer.get(), exponent.get(), group.prime.get(), group.context.get()) != 1)
        return std::unexpected("cannot compute the shared value");
    // Padded to the prime's length, as the service writes its copy before the derivation.
    auto sharedBytes = bytesOf(shared.get());
    auto key = sessionKeyOf(sharedBytes);
    // The padded shared value is cleansed whether or not the derivation succeeded; only the
    // derived key is kept.
    OPENSSL_cleanse(sharedBytes.data(), sharedBytes.size());
    if (!key)
        return std::unexpected(key.error());
    // Calling agree again replaces the session key with one derived from the new peer key.
    sessionKey_ = std::move(*key);
    return {};
}

// Each call draws a fresh 16-byte initialisation vector from RAND_bytes, so sealing the same
// secret twice gives different ciphertexts.
std::expected<SealedSecret, std::string> SecretSessionCipher::seal(std::span<const std::uint8_t> plain) const {
    if (sessionKey_.size() != kSessionKeyBytes)
        return std::unexpected("the session has no key");
    SealedSecret sealed;
    sealed.parameters.resize(kBlockBytes);
    if (RAND_bytes(sealed.parameters.data(), static_cast<int>(sealed.parameters.size())) != 1)
        return std::unexpected("cannot make an initialisation vector");
    CipherContext context(EVP_CIPHER_CTX_new());
    // PKCS#7 always adds 1 to 16 bytes, so plain + 16 is room enough: a 5-byte secret seals to 16
    // bytes and a 16-byte one to 32. The resize below trims to what was written.
    sealed.value.resize(plain.size() + kBlockBytes);
    int written = 0;
    int last = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, sessionKey_.data(), sealed.parameters.data()) !=
            1 ||
        EVP_EncryptUpdate(context.get(), sealed.value.data(), &written, plain.data(), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(context.get(), sealed.value.data() + written, &last) != 1)
        return std::unexpected("cannot encrypt the secret");
    sealed.value.resize(static_cast<std::size_t>(written + last));
    return sealed;
}

std::expected<std::vector<std::uint8_t>, std::string> SecretSessionCipher::open(const SealedSecret& sealed) const {
    if (sessionKey_.size() != kSessionKeyBytes)
        return std::unexpected("the session has no key");
    // Rejects shapes that CBC with padding cannot produce: an initialisation vector other than 16
    // bytes, an empty ciphertext, or one that is not a whole number of blocks.
    if (sealed.parameters.size() != kBlockBytes || sealed.value.empty() || sealed.value.size() % kBlockBytes != 0)
        return std::unexpected("the secret is not sealed for this session");
    CipherContext context(EVP_CIPHER_CTX_new());
    // One spare block of room, since EVP_DecryptUpdate may write up to the input plus a block
    // before the final step strips the padding.
    std::vector<std::uint8_t> plain(sealed.value.size() + kBlockBytes);
    int written = 0;
    int last = 0;
    const bool opened = context &&
                        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, sessionKey_.data(),
                                           sealed.parameters.data()) == 1 &&
                        EVP_DecryptUpdate(context.get(), plain.data(), &written, sealed.value.data(),
                                          static_cast<int>(sealed.value.size())) == 1 &&
                        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last) == 1;
    // The final step fails when the padding does not check, as with a wrong key or changed
    // ciphertext. The buffer may already hold decrypted bytes, hence the cleanse.
    if (!opened) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected("cannot decrypt the secret");
    }
    // Drops the padding and the slack: 32 bytes that seal a 20-byte secret end with written + last
    // = 16 + 4 = 20.
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

} // namespace orvane::platform::linux_host
