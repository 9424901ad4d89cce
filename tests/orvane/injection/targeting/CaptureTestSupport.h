/*
 * Provides a shared gtest fixture that owns a simulated desktop, virtual time, a preferences suite
 * and fake rescues. It hands them to FocusedElementCapture through a freshly built
 * FocusCaptureContext. Tests arrange the desktop, flip flags through setFlag, then call capture()
 * to run a real capture against that state.
 */
#pragma once

#include "InjectionTestDoubles.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane::testsupport {

// A simulated desktop with the capture's collaborators: channel defaults, the rescue stand-in and the log.
class CaptureTestBase : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    FakeInjectionRescues rescues{desktop.accessibility()};

    // Builds a new context on every call from the long-lived members, so flags set or desktop
    // changes made earlier in a test are seen by the next capture.
    FocusCaptureContext context() {
        return {desktop.accessibility(),
                desktop.workspace(),
                time,
                defaults,
                rescues,
                platform::Logger(desktop.log(), "com.varnel.dictation", "injection")};
    }
    // ASSERT_TRUE only works inside a function returning void, which is why this helper returns
    // nothing. A refused write stops the test here instead of letting it run with a stale flag.
    void setFlag(std::string_view key, bool on) { ASSERT_TRUE(defaults.set(key, platform::PropertyValue(on))); }
    platform::AXElement elementOf(const platform::sim::SimAXNode& node) {
        return desktop.accessibility().element(node);
    }
    // Runs the full capture against the current desktop. It returns nullopt when nothing can be
    // captured.
    std::optional<FocusedElementCapture> capture() { return FocusedElementCapture::capture(context()); }
};

} // namespace orvane::testsupport
