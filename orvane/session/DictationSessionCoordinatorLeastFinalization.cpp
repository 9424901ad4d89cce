#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// Least form: a recording that must end on its own is left as it is.
void DictationSessionCoordinator::requestFinalization(ReleaseAnchorPolicy::FinalizeSource, double) {}

} // namespace orvane
