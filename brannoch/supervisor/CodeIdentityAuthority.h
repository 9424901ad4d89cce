#pragma once

#include "brannoch/supervisor/PeerIdentity.h"
#include "brannoch/supervisor/SupervisorFailure.h"
#include "platform/ipc/CodeIdentity.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

namespace brannoch {

// The helper's identity checks. The application it serves is the one it was shipped with: the executable "orvane"
// in the helper's own bundle folder. A peer is accepted only when it runs as our user and runs exactly that code
// (same identifier, team, build, executable and content digest), under an identifier of a served build; the same
// comparisons are repeated before every sample and before a relaunch, so a replaced executable is noticed. Safe to
// call from any thread.
class CodeIdentityAuthority {
public:
    static constexpr std::string_view kApplicationExecutableName = "orvane";

    CodeIdentityAuthority(orvane::platform::CodeIdentity& codeIdentity, std::filesystem::path helperBundle,
                          std::uint32_t ownUserId)
        : codeIdentity_(codeIdentity), helperBundle_(std::move(helperBundle)), ownUserId_(ownUserId) {}

    std::uint32_t ownUserId() const { return ownUserId_; }

    // The application's executable beside the helper; `invalidIdentity` when the helper has no bundle folder.
    [[nodiscard]] std::expected<std::filesystem::path, SupervisorFailure> expectedApplicationExecutable() const;

    // Establishes who runs as `pid` under `euid`: `peerEnded` when the process has ended before its code could be
    // read, `invalidIdentity` for every other refusal.
    [[nodiscard]] std::expected<PeerIdentity, SupervisorFailure> establishPeer(std::int32_t pid, std::uint32_t euid);

    // The application's code on disk when it is still the recorded one, opened so that a launch starts exactly the
    // file that was checked: `targetImageChanged` when the executable is no longer the recorded path,
    // `invalidIdentity` when it cannot be read or reads differently.
    [[nodiscard]] std::expected<std::unique_ptr<orvane::platform::StaticCode>, SupervisorFailure>
    verifyRelaunchTarget(const PeerIdentity& identity);

    // Succeeds when the recorded pid still runs the recorded code: `targetImageChanged` when it runs something else
    // (or its executable was replaced on disk), `invalidIdentity` when its code cannot be read at all.
    [[nodiscard]] std::expected<void, SupervisorFailure> revalidateRunningPeer(const PeerIdentity& identity);

    // The requirement the connection applies to every message of the peer.
    [[nodiscard]] std::expected<orvane::platform::CodeRequirement, SupervisorFailure>
    peerRequirement(std::string_view bundleIdentifier);

private:
    orvane::platform::CodeIdentity& codeIdentity_;
    const std::filesystem::path helperBundle_;
    const std::uint32_t ownUserId_;
};

} // namespace brannoch
