#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

// Least forms until the re-paste follow-ups exist: the arm is remembered for its session under a new generation, but
// no key-down watch runs, so nothing is recorded about a re-paste.
void DictationSessionCoordinator::armUnknownHostBlindFollowup(platform::Uuid sessionID,
                                                              const UnknownHostBlindPasteRepasteArm& arm,
                                                              std::int64_t clientTotalMilliseconds) {
    assertOnMain();
    ++delivery_.unknownHostBlindFollowupGeneration;
    delivery_.unknownHostBlindFollowupSessionID = sessionID;
    delivery_.unknownHostBlindFollowupArm = arm;
    delivery_.unknownHostBlindFollowupClientTotalMs = clientTotalMilliseconds;
}

void DictationSessionCoordinator::armElectronLandingFollowup(platform::Uuid sessionID,
                                                             const ElectronLandingRepasteArm& arm,
                                                             std::string modeToken) {
    assertOnMain();
    ++delivery_.electronLandingFollowupGeneration;
    delivery_.electronLandingFollowupSessionID = sessionID;
    delivery_.electronLandingFollowupArm = arm;
    delivery_.electronLandingFollowupMode = std::move(modeToken);
}

} // namespace orvane
