#pragma once

#include "orvane/injection/rescues/SafariColdProbeReport.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Log.h"

#include <set>
#include <string>

namespace orvane {

// A diagnostic of a cold Safari focus (a bare container captured instead of the page's field): within 150 ms on the
// uptime clock it compares the live focus with the captured element, reads Safari's two accessibility switches and
// lists the text inputs under the captured element. The report is logged as one line and returned; nothing in
// Safari changes. Main thread.
struct SafariColdAXProbe {
    static const HostFamilySet& safariBundleIDs();

    // `ownPid` is this application's process: a capture of ourselves is skipped as "skipped_pid_self".
    static SafariColdProbeReport probe(const AXReadContext& context, const FocusedElementCapture& capture,
                                       std::int32_t ownPid, const platform::Logger& logger);
};

} // namespace orvane
