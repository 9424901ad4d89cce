/*
 * Checks the identity of the application a connection comes from, against the executable "orvane"
 * beside the helper's bundle. `establishPeer` runs once per connection. It reads that executable's
 * signing info from disk, builds a requirement from the team constant and the on-disk identifier,
 * checks the running pid against it, and then compares running and on-disk info field by field. It
 * returns the result as a `PeerIdentity`. `verifyRelaunchTarget` and `revalidateRunningPeer` later
 * compare disk or running code against that record through `matchesRecordedCode`.
 */
#include "brannoch/supervisor/CodeIdentityAuthority.h"

#include "shared/MemorySupervisorIdentifiers.h"

namespace brannoch {

using orvane::platform::CodeIdentityError;
using orvane::platform::CodeIdentityErrorCode;
using orvane::platform::SigningInfo;

namespace {

std::unexpected<SupervisorFailure> identityFailure(SupervisorFailureCode code, std::string detail) {
    return std::unexpected(SupervisorFailure(code, std::move(detail)));
}

// Purely textual: it folds "." and ".." and duplicate separators but follows no symbolic link, so
// two paths to one file through a link still compare unequal.
std::filesystem::path standardized(const std::filesystem::path& path) {
    return path.lexically_normal();
}

// A process that no longer exists (or has begun to end) has no code to read: told apart from code that is not ours.
SupervisorFailure runningCodeFailure(const CodeIdentityError& error, std::string detail) {
    // Only `notFound` becomes `peerEnded`; `deleted` and every other code count as a refused
    // identity here.
    return SupervisorFailure(error.code() == CodeIdentityErrorCode::notFound ? SupervisorFailureCode::peerEnded
                                                                             : SupervisorFailureCode::invalidIdentity,
                             std::move(detail));
}

// Only the `info` side is normalised, because `establishPeer` already stores `identity.executable`
// normalised.
bool matchesRecordedCode(const SigningInfo& info, const PeerIdentity& identity) {
    return info.identifier == identity.bundleIdentifier &&
           info.teamIdentifier == orvane::kMemorySupervisorTeamIdentifier &&
           info.buildIdentifier == identity.buildIdentifier && info.codeHash == identity.cdHash &&
           standardized(info.executable) == identity.executable;
}

} // namespace

std::expected<std::filesystem::path, SupervisorFailure> CodeIdentityAuthority::expectedApplicationExecutable() const {
    // A relative folder would resolve against the working directory, so only an absolute,
    // non-empty bundle path yields an executable.
    if (helperBundle_.empty() || !helperBundle_.is_absolute())
        return identityFailure(SupervisorFailureCode::invalidIdentity, "the helper has no bundle folder");
    return standardized(helperBundle_ / kApplicationExecutableName);
}

std::expected<PeerIdentity, SupervisorFailure> CodeIdentityAuthority::establishPeer(std::int32_t pid,
                                                                                    std::uint32_t euid) {
    using enum SupervisorFailureCode;
    // Refuses 1 (init), 0 and every negative pid, which name no single ordinary process.
    if (pid < 2)
        return identityFailure(invalidIdentity, "process identifier below 2");
    // `ownUserId_` is the uid main passes from `getuid`, so the peer must run as the helper's own
    // user.
    if (euid != ownUserId_)
        return identityFailure(invalidIdentity, "the peer runs as another user");
    const auto executable = expectedApplicationExecutable();
    if (!executable)
        return std::unexpected(executable.error());
    // The acceptable code is read from disk beside the helper, never taken from the peer, so the
    // peer cannot define what it is compared with.
    const auto expectedCode = codeIdentity_.openStaticCode(*executable);
    if (!expectedCode)
        return identityFailure(invalidIdentity, "the application beside the helper cannot be read");
    const SigningInfo& expected = (*expectedCode)->signingInfo();
    const auto requirement =
        codeIdentity_.makeRequirement(orvane::kMemorySupervisorTeamIdentifier, expected.identifier);
    if (!requirement)
        return identityFailure(invalidIdentity, "the application's requirement was refused");
    // The requirement check and the field read below are separate reads of the running process; a
    // `notFound` from either one yields `peerEnded`.
    if (const auto met = codeIdentity_.checkRunningCode(pid, *requirement); !met)
        return std::unexpected(runningCodeFailure(met.error(), "the peer does not meet the application's requirement"));
    const auto running = codeIdentity_.runningCode(pid);
    if (!running)
        return std::unexpected(runningCodeFailure(running.error(), "the peer's running code cannot be read"));
    // Passing the requirement alone is not enough: the hash, build and executable must also equal
    // the on-disk copy, the team is checked on both sides, and the identifier must be one of the
    // accepted bundle identifiers.
    const bool same = running->identifier == expected.identifier &&
                      running->teamIdentifier == orvane::kMemorySupervisorTeamIdentifier &&
                      expected.teamIdentifier == orvane::kMemorySupervisorTeamIdentifier &&
                      running->codeHash == expected.codeHash &&
                      standardized(running->executable) == standardized(expected.executable) &&
                      running->buildIdentifier == expected.buildIdentifier &&
                      orvane::isMemorySupervisorAcceptedBundleIdentifier(running->identifier);
    if (!same)
        return identityFailure(invalidIdentity, "the peer is not the application that ships this helper");
    // The executable is stored normalised so that later `matchesRecordedCode` comparisons need to
    // normalise only the fresh side.
    return PeerIdentity{.pid = pid,
                        .euid = euid,
                        .bundleIdentifier = running->identifier,
                        .buildIdentifier = running->buildIdentifier,
                        .executable = standardized(running->executable),
                        .cdHash = running->codeHash};
}

std::expected<std::unique_ptr<orvane::platform::StaticCode>, SupervisorFailure>
CodeIdentityAuthority::verifyRelaunchTarget(const PeerIdentity& identity) {
    using enum SupervisorFailureCode;
    const auto executable = expectedApplicationExecutable();
    if (!executable)
        return std::unexpected(executable.error());
    // For example, a peer recorded as running /opt/a/orvane while the helper now resolves
    // /opt/b/orvane gets `targetImageChanged` before anything is opened.
    if (*executable != identity.executable)
        return identityFailure(targetImageChanged, "the application is no longer at the recorded path");
    auto code = codeIdentity_.openStaticCode(*executable);
    if (!code)
        return identityFailure(invalidIdentity, "the application on disk cannot be read");
    // The opened code object is returned rather than the path, so the caller launches the same
    // file whose signing info was just compared.
    if (!matchesRecordedCode((*code)->signingInfo(), identity))
        return identityFailure(invalidIdentity, "the application on disk is not the recorded one");
    return std::move(*code);
}

std::expected<void, SupervisorFailure> CodeIdentityAuthority::revalidateRunningPeer(const PeerIdentity& identity) {
    using enum SupervisorFailureCode;
    // No requirement check here: only the running code's fields are read and compared with the
    // record.
    const auto running = codeIdentity_.runningCode(identity.pid);
    if (!running) {
        // An executable replaced on disk under the running process is a changed image, not an unknown peer.
        if (running.error().code() == CodeIdentityErrorCode::deleted)
            return identityFailure(targetImageChanged, "the running application's executable was replaced");
        return identityFailure(invalidIdentity, "the running application's code cannot be read");
    }
    // Unlike `verifyRelaunchTarget`, a mismatch here is `targetImageChanged`, because the process
    // is already known to have been the application.
    if (!matchesRecordedCode(*running, identity))
        return identityFailure(targetImageChanged, "the running application is not the recorded one");
    return {};
}

std::expected<orvane::platform::CodeRequirement, SupervisorFailure>
CodeIdentityAuthority::peerRequirement(std::string_view bundleIdentifier) {
    auto requirement = codeIdentity_.makeRequirement(orvane::kMemorySupervisorTeamIdentifier, bundleIdentifier);
    if (!requirement)
        return identityFailure(SupervisorFailureCode::invalidIdentity, "the peer requirement was refused");
    return std::move(*requirement);
}

} // namespace brannoch
