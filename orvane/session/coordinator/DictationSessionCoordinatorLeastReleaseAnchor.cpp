#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

// Least forms: the press target always stays. The fresh-target move (both switches off by default) is not evaluated.

void DictationSessionCoordinator::evaluateReleaseAnchor(ReleaseAnchorPolicy::FinalizeSource, double) {
    assertOnMain();
    delivery_.pendingFreshAnchorIntent.reset();
}

void DictationSessionCoordinator::resolveReleaseAnchor(platform::Uuid) {
    assertOnMain();
    delivery_.pendingFreshAnchorIntent.reset();
}

} // namespace orvane
