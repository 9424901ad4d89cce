#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// Least form: no start is ever queued.
void DictationSessionCoordinator::startQueuedSessionIfIdle() {}

} // namespace orvane
