#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/routes/PasteboardSnapshot.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TextInjectionResult.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane {

// An application no other route knows, admitted by the unknown-host floor: the focused-state guard runs before and
// after the transcript goes onto the clipboard, Command-V goes out tagged with no read-back, and 0.3 s later the user's
// clipboard comes back from the pipeline's snapshot; with keep-last on or without a snapshot the transcript stays and
// the result carries the re-paste arm. Main thread.
concurrency::Task<TextInjectionResult> blindUnknownHostPaste(DeliveryRouteEnvironment environment, std::string payload,
                                                             FocusedElementCapture target,
                                                             std::optional<platform::AXElement> pressWindow,
                                                             UnknownHostBlindFloorSnapshot floorSnapshot,
                                                             std::optional<PasteboardSnapshot> clipboardSnapshot,
                                                             std::shared_ptr<InjectionCancellationToken> token);

// "nil", or "Optional(Orvane.PasteboardRestoreResult.<case>)", as the route's debug texts print a restore.
std::string renderedRestoreResult(const std::optional<PasteboardRestoreResult>& result);

} // namespace orvane
