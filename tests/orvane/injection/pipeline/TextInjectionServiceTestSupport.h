/*
 * Provides a gtest fixture that builds a `TextInjectionService` on a simulated desktop with
 * virtual time, a preferences suite and scripted pipeline, rescue and delivery doubles. `run`
 * spawns a service task on the virtual main executor and steps virtual time until the task
 * finishes. `captureNow` takes the current focus through the service itself. Members are declared
 * before `service`, so they are constructed before `makeService` uses them through `this`.
 */
#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"

#include <gtest/gtest.h>

namespace orvane::testsupport {

// Runs the virtual time from deadline to deadline until the task has finished (or nothing is left to run).
template <class T>
void runUntilDone(concurrency::VirtualTime& time, const concurrency::TaskHandle<T>& handle) {
    // Work that is ready now runs before any deadline is checked, so a task that needs no timer
    // finishes without moving time.
    time.runUntilIdle();
    while (!handle.isDone()) {
        const auto next = time.nextDeadline();
        // When no timer is pending, the task can never finish, so the loop returns instead of
        // spinning. `run` then reports the unfinished task.
        if (!next) {
            return;
        }
        time.advanceTo(*next);
        time.runUntilIdle();
    }
}

// The injection service on a simulated desktop with stand-ins for the pipeline and the routes. The identifier reader
// names an element by its node, except the elements listed in `unidentified`.
class TextInjectionServiceTestBase : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    FakeInjectionRescues rescues{desktop.accessibility()};
    FakeInjectionPipeline pipeline;
    FakeDeliveryServices delivery{desktop.workspace(), desktop.keyboard()};
    // Node numbers the identifier reader treats as unnamed. Tests add and clear them to simulate a
    // field whose identifier cannot be read.
    std::set<std::uint64_t> unidentified;
    // Records each own-app activation reported by the service as a pid and uptime pair.
    std::vector<std::pair<std::int32_t, double>> ownActivations;
    // Declared last so that every member captured through `this` in `makeService` is already
    // constructed.
    std::shared_ptr<TextInjectionService> service = makeService();

    std::shared_ptr<TextInjectionService> makeService() {
        TextInjectionService::Ports ports{
            time,          desktop.accessibility(), desktop.workspace(), desktop.pasteboard(), desktop.keyboard(),
            desktop.log(), "com.varnel.dictation"};
        TextInjectionService::Collaborators collaborators{
            defaults,
            rescues,
            pipeline,
            delivery,
            [](const FocusedElementCapture& focus) -> std::optional<CapturedFocusBlock> {
                if (focus.isSecureTextField()) {
                    return CapturedFocusBlock{CapturedFocusBlock::Kind::secureTextField, "secure_text_field"};
                }
                if (!focus.role || *focus.role == "AXApplication") {
                    return CapturedFocusBlock{CapturedFocusBlock::Kind::nonTextTarget, "non_text_target:unknown"};
                }
                return std::nullopt;
            },
            [this](std::int32_t pid, double uptime) { ownActivations.emplace_back(pid, uptime); }};
        return std::make_shared<TextInjectionService>(
            ports, collaborators,
            [this](const platform::AXElement& element) -> std::optional<std::string> {
                if (unidentified.contains(element.node())) {
                    return std::nullopt;
                }
                return "node-" + std::to_string(element.node());
            },
            [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });
    }

    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        runUntilDone(time, handle);
        // Checked before `get` so that a task left unfinished by `runUntilDone` shows up as a test
        // failure.
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }

    FocusedElementCapture captureNow() {
        auto captured = service->captureFocusedTarget();
        EXPECT_TRUE(captured);
        // On a failed capture the test failure is recorded, and an empty capture is returned so
        // the test can still run to its end.
        return captured.value_or(FocusedElementCapture{});
    }
};

} // namespace orvane::testsupport
