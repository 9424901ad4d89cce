#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// Least form: no early cloud capture or pending cloud record exists yet that leaving recording would have to settle.
void DictationSessionCoordinator::settleCloudDelivery(platform::Uuid) {}

// Least form: nothing waits to be delivered again.
void DictationSessionCoordinator::requestCloudDeliveryReplay() {}

} // namespace orvane
