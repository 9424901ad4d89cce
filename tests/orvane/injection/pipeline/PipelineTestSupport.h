#pragma once

// The injection pipeline of the running application on a simulated desktop: the production pipeline and delivery
// services over the desktop's ports, capture's rescues and the inject-time rescues answered by their stand-ins, the
// injection service built on them, and helpers that describe the ready-made fixtures' targets and run the pipeline's
// stages one by one.

#include "TextInjectionServiceTestSupport.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::testsupport {

class PipelineTestBase : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    FakeInjectionRescues rescues{desktop.accessibility()};
    FakeInjectTimeRescues injectRescues;
    InjectionPorts ports{
        time,          desktop.accessibility(), desktop.workspace(), desktop.pasteboard(), desktop.keyboard(),
        desktop.log(), "com.varnel.dictation"};
    TextDeliveryServices delivery{ports, defaults, rescues};
    TextInjectionPipeline pipeline{ports, defaults, rescues, injectRescues, delivery};
    std::vector<std::pair<std::int32_t, double>> ownActivations;
    std::shared_ptr<TextInjectionService> service = std::make_shared<TextInjectionService>(
        ports,
        TextInjectionService::Collaborators{
            defaults, rescues, pipeline, delivery,
            [](const FocusedElementCapture& focus) -> std::optional<CapturedFocusBlock> {
                if (focus.isSecureTextField()) {
                    return CapturedFocusBlock{CapturedFocusBlock::Kind::secureTextField, "secure_text_field"};
                }
                return std::nullopt;
            },
            [this](std::int32_t pid, double uptime) { ownActivations.emplace_back(pid, uptime); }},
        [](const platform::AXElement& element) -> std::optional<std::string> {
            return "node-" + std::to_string(element.node());
        },
        [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });

    PipelineEnvironment environment() {
        return {{DeliveryContext::from(ports, defaults), delivery, injectRescues, *service}, rescues};
    }

    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(time.main(), std::move(task));
        runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }

    TextInjectionResult inject(InjectionRequest request) { return run(service->inject(std::move(request))); }

    // A delivery as the session asks for it: anchored fresh, at the final focus's capture just now. A test of what
    // only a press-anchored delivery does (activating the press target, the blind browser decision, the floor's press
    // rule) sets `anchorAtPress` or asks for `pressRequestFor`.
    bool anchorAtPress = false;
    InjectionRequest requestFor(std::string text, std::optional<FocusedElementCapture> target) {
        InjectionRequest request;
        request.text = std::move(text);
        request.target = std::move(target);
        request.anchor = anchorAtPress ? InjectionAnchor::press() : InjectionAnchor::fresh(currentUptimeMillis(time));
        return request;
    }
    // A delivery anchored at the press: what a press-time decision (activation of the press target, the blind
    // browser decision, the floor's press rule) is made for.
    InjectionRequest pressRequestFor(std::string text, std::optional<FocusedElementCapture> target) {
        auto request = requestFor(std::move(text), std::move(target));
        request.anchor = InjectionAnchor::press();
        return request;
    }

    // A target as capture takes it at the press: the element with its role and subrole, its application, the window
    // and the element's frame at the press.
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
            if (const auto* title = pressWindow->attribute("AXTitle"); title && title->asString()) {
                target.pressWindowTitle = *title->asString();
            }
        }
        target.pressFieldFrame = element.frame();
        return target;
    }

    void setFlag(std::string_view key, bool on) { ASSERT_TRUE(defaults.set(key, platform::PropertyValue(on))); }

    // The inject-time rescues answer with the landed rules of the post-finalization re-probe.
    void useReprobeRules() {
        injectRescues.entryReasonRule = PostFinalizationReprobeRuntime::entryReason;
        injectRescues.telegramFieldRule = PostFinalizationReprobeRuntime::isTelegramFieldTarget;
        injectRescues.framesUsableRule = framesAreUsable;
        injectRescues.framesNearlyEqualRule = framesNearlyEqual;
    }
    // The inject-time rescues list the web areas as the landed locator does.
    void useWebAreaLocator() {
        injectRescues.webAreas = [this](const platform::AXElement& window,
                                        const std::optional<platform::AXElement>& focused) {
            return locateWebAreas({desktop.accessibility(), time}, window, focused, 12, 250,
                                  std::chrono::milliseconds(40));
        };
    }

    // One run of the pipeline's stages by hand: the boxes as the injection service makes them.
    struct StageRun {
        InjectionRequest request;
        std::unique_ptr<InjectionRun> run;
    };
    std::unique_ptr<StageRun> stageRun(InjectionRequest request) {
        auto stage = std::make_unique<StageRun>();
        stage->request = std::move(request);
        InjectionRunBoxes boxes;
        boxes.service = service.get();
        boxes.resolutionStage->value = TextInjectionService::initialResolutionStage(stage->request.target);
        boxes.ledger = std::make_shared<InjectionLatencyLedger>(time, 0);
        stage->run = std::make_unique<InjectionRun>(stage->request, std::move(boxes));
        return stage;
    }

    std::size_t pasteboardWrites() {
        return desktop.callLog().count("pasteboard.write") + desktop.callLog().count("pasteboard.setData");
    }
    // The tags of the Command-V key-downs this application posted, from the `from`-th posted event on.
    std::vector<std::optional<std::int64_t>> commandVTags(std::size_t from = 0) {
        std::vector<std::optional<std::int64_t>> tags;
        const auto& events = desktop.keyboard().postedEvents();
        for (std::size_t index = from; index < events.size(); ++index) {
            const auto& event = events[index];
            if (event.type == platform::KeyEventType::keyDown && event.keyCode == platform::key_code::v) {
                tags.push_back(event.sourceUserData);
            }
        }
        return tags;
    }
    std::size_t postedEventCount() { return desktop.keyboard().postedEvents().size(); }
};

} // namespace orvane::testsupport
