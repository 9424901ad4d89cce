/*
 * Keeps the credential fence's generation and checks captured identities against it. Each block,
 * clear or change of the observed identity increments the generation. Capture and recheck both
 * fail once the generation has moved, then derive the principal and fingerprint from the token
 * again and require the fence to admit them.
 */
#include "orvane/account/AuthGenerationFences.h"

#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/records/FeedbackPrincipal.h"

namespace orvane {

// Nothing is admitted while blocked or before any identity has been observed.
bool AuthCredentialGenerationFence::admits(const Identity& candidate) const {
    return !isObservationBlocked_ && identity_ && *identity_ == candidate;
}

void AuthCredentialGenerationFence::observe(const std::optional<Identity>& observed, bool unblocking) {
    // An unblocking observation lifts the block and falls through; block() already cleared the
    // identity, so any observed identity counts as a change.
    if (isObservationBlocked_) {
        if (!unblocking) {
            return;
        }
        isObservationBlocked_ = false;
    }
    // Observing the same identity again keeps the generation, so repeated observations do not
    // invalidate captures.
    if (observed == identity_) {
        return;
    }
    identity_ = observed;
    ++current_;
}

void AuthCredentialGenerationFence::block() {
    isObservationBlocked_ = true;
    identity_.reset();
    ++current_;
}

void AuthCredentialGenerationFence::clearIdentity() {
    identity_.reset();
    ++current_;
}

std::optional<CapturedCredentialIdentity> captureCredentialIdentity(const AuthCredentialGenerationFence& fence,
                                                                    std::string_view token, std::uint64_t generation,
                                                                    platform::Crypto& crypto) {
    if (generation != fence.current()) {
        return std::nullopt;
    }
    std::optional<FeedbackPrincipal> principal = FeedbackPrincipal::fromAccessToken(token);
    // Only an authenticated subject can be captured; other principal kinds yield none even where
    // the fence would admit them.
    if (!principal || principal->kind != FeedbackPrincipal::Kind::authenticatedSubject) {
        return std::nullopt;
    }
    std::string fingerprint = credentialFingerprint(token, crypto);
    if (!fence.admits({*principal, fingerprint})) {
        return std::nullopt;
    }
    return CapturedCredentialIdentity{std::move(*principal), std::move(fingerprint), generation};
}

bool isCredentialIdentityCurrent(const AuthCredentialGenerationFence& fence, const CapturedCredentialIdentity& captured,
                                 std::string_view token, platform::Crypto& crypto) {
    if (captured.credentialGeneration != fence.current()) {
        return false;
    }
    const std::optional<FeedbackPrincipal> principal = FeedbackPrincipal::fromAccessToken(token);
    if (!principal) {
        return false;
    }
    const std::string fingerprint = credentialFingerprint(token, crypto);
    // The recheck also needs the fingerprint taken at capture, so a token with another fingerprint
    // fails even for the same account.
    return fence.admits({*principal, fingerprint}) && *principal == captured.principal &&
           fingerprint == captured.credentialFingerprint;
}

} // namespace orvane
