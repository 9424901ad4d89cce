#pragma once

#include "orvane/records/FeedbackPrincipal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// Numbers the auth operations that can change the account; a result that comes back for an older number is dropped
// by whoever awaited it. Main-thread confined like the account service that owns it.
class AuthOperationGenerationFence {
public:
    std::uint64_t current() const { return current_; }
    // Opens a new generation and returns it.
    std::uint64_t advance() { return ++current_; }

private:
    std::uint64_t current_ = 0;
};

// The generation of the credential that account-scoped work may use. Work captures the identity behind its bearer
// and checks it again right before it takes effect; any change of the admitted identity, and any hiding of the
// credential while the account changes, moves the generation on and so invalidates every earlier capture.
class AuthCredentialGenerationFence {
public:
    struct Identity {
        FeedbackPrincipal principal;
        std::string credentialFingerprint;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    std::uint64_t current() const { return current_; }
    const std::optional<Identity>& identity() const { return identity_; }
    bool isObservationBlocked() const { return isObservationBlocked_; }

    bool admits(const Identity& candidate) const;
    // Records the identity now in use. While blocked, only an unblocking observation is taken.
    void observe(const std::optional<Identity>& observed, bool unblocking);
    // Hides the credential while an account change is in flight.
    void block();
    // Forgets the identity without blocking, as when the automatic session is replaced.
    void clearIdentity();

private:
    std::uint64_t current_ = 0;
    std::optional<Identity> identity_;
    bool isObservationBlocked_ = false;
};

struct CapturedCredentialIdentity {
    FeedbackPrincipal principal;
    std::string credentialFingerprint;
    std::uint64_t credentialGeneration = 0;

    friend bool operator==(const CapturedCredentialIdentity&, const CapturedCredentialIdentity&) = default;
};

// The identity behind `token` when `generation` is still current and the fence admits it; none otherwise.
std::optional<CapturedCredentialIdentity> captureCredentialIdentity(const AuthCredentialGenerationFence& fence,
                                                                    std::string_view token, std::uint64_t generation,
                                                                    platform::Crypto& crypto);

// Whether work that captured `captured` may still take effect with `token`.
bool isCredentialIdentityCurrent(const AuthCredentialGenerationFence& fence, const CapturedCredentialIdentity& captured,
                                 std::string_view token, platform::Crypto& crypto);

} // namespace orvane
