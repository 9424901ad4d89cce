#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// Least forms: no start is ever queued, and the global shortcut is not registered.
void DictationSessionCoordinator::startQueuedSessionIfIdle() {}

void DictationSessionCoordinator::refreshHotkeyMonitor(std::string_view) {}

} // namespace orvane
