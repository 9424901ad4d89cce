#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// Least form: no early cloud capture or pending cloud record exists yet that leaving recording would have to settle.
void DictationSessionCoordinator::settleCloudDelivery(platform::Uuid) {}

} // namespace orvane
