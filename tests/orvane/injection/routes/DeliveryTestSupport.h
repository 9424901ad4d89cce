#pragma once

// The delivery routes on a simulated desktop: the production delivery services over the desktop's ports, the rescues'
// stand-in, a channel defaults suite, and helpers that describe targets of the ready-made fixtures.

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/injection/pipeline/TextInjectionServiceTestSupport.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::testsupport {

class DeliveryTestBase : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    FakeInjectionRescues rescues{desktop.accessibility()};
    InjectionPorts ports{
        time,          desktop.accessibility(), desktop.workspace(), desktop.pasteboard(), desktop.keyboard(),
        desktop.log(), "com.varnel.dictation"};
    TextDeliveryServices delivery{ports, defaults, rescues};
    DeliveryContext context = DeliveryContext::from(ports, defaults);
    FakeInjectionPipeline pipeline;
    FakeInjectTimeRescues injectRescues;
    // The injection service on the production delivery services; an element is named by its node.
    std::shared_ptr<TextInjectionService> service = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, pipeline, delivery, {}, {}},
        [](const platform::AXElement& element) -> std::optional<std::string> {
            return "node-" + std::to_string(element.node());
        },
        [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });

    DeliveryRouteEnvironment environment() { return {context, delivery, injectRescues, *service}; }

    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }

    // A target as capture would have taken it: the element, its application, its window at press.
    FocusedElementCapture targetOf(platform::sim::SimRunningApp& app, platform::sim::SimAXNode& element,
                                   platform::sim::SimAXNode* window = nullptr) {
        auto& accessibility = desktop.accessibility();
        FocusedElementCapture target;
        target.element = accessibility.element(element);
        target.application = accessibility.applicationElement(app.pid);
        target.processIdentifier = app.pid;
        target.applicationName = app.name;
        target.bundleIdentifier = app.bundleIdentifier;
        target.role = element.role();
        if (const auto* subrole = element.attribute("AXSubrole"); subrole && subrole->asString()) {
            target.subrole = *subrole->asString();
        }
        auto* pressWindow = window ? window : element.window();
        if (pressWindow) {
            target.pressWindowElement = accessibility.element(*pressWindow);
        }
        return target;
    }

    void setFlag(std::string_view key, bool on) { ASSERT_TRUE(defaults.set(key, platform::PropertyValue(on))); }

    // Command-V and Space events this application posted, as (key code, tag) of each key-down.
    std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>> postedKeyDowns() {
        std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>> downs;
        for (const auto& event : desktop.keyboard().postedEvents()) {
            if (event.type == platform::KeyEventType::keyDown) {
                downs.emplace_back(event.keyCode, event.sourceUserData);
            }
        }
        return downs;
    }

    std::size_t pasteboardCalls() {
        std::size_t calls = 0;
        for (const auto& call : desktop.callLog().calls()) {
            calls += call.operation.starts_with("pasteboard.") ? 1 : 0;
        }
        return calls;
    }
};

} // namespace orvane::testsupport
