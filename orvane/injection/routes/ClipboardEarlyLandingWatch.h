#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/routes/InjectionDeliveryServices.h"
#include "orvane/injection/targeting/TimedAXRead.h"

namespace orvane {

// After a clipboard paste: looks at the target field five times within 0.4 s (after 40, 60, 80, 100 and 100 ms) and
// records in the flag the first sign that the text arrived: the value now contains it (and did not before, which also
// ends the watch), the character count or the value length grew by its length. It only reads; the field's messaging
// time-out is 0.25 s while it watches and 1.0 s again afterwards. A cancelled task stops before its next look. Main
// thread.
concurrency::Task<void> runClipboardEarlyLandingWatch(AXReadContext context, EarlyLandingWatch watch);

} // namespace orvane
