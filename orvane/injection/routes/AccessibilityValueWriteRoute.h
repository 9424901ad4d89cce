#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/routes/DeliveryRouteRecords.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <memory>
#include <string>

namespace orvane {

// Writes the transcript into a field whose value can be set, without the clipboard and without keystrokes: the new
// whole value (the text at the caret or over the selection, or after the value), the caret after the text, 60 ms to
// settle, then a read-back. Verified when the field holds exactly the written value; partly applied when it differs
// but grew; failed otherwise, also when the write was never made (a fresh anchor whose application is no longer
// frontmost, a cancelled dictation, a blank text). Main thread.
concurrency::Task<AccessibilityInjectionOutcome> writeAXValue(DeliveryContext context, std::string text,
                                                              FocusedElementCapture target,
                                                              AccessibilityTextSnapshot before, bool anchorIsPress,
                                                              std::shared_ptr<InjectionCancellationToken> token);

// The read-back of a value write: the value as read now against the value written and the value before.
AccessibilityInjectionOutcome classifyAXReadBack(const AXReadContext& context, const platform::Logger& logger,
                                                 const platform::AXElement& element, const std::string& written,
                                                 const std::optional<std::string>& valueBefore);

} // namespace orvane
