#pragma once

// The injection as the running application builds it, on a simulated desktop: the production rescues answer both
// capture's seam and the delivery's, the production pipeline and delivery services run over the desktop's ports, and
// the injection service validates a browser menu proof and names focused elements as it does in production. Every
// accessibility call goes through the timeout ledger, so a test can check that no lowered time-out outlives a
// delivery.

#include "RescueTestSupport.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEntryStage.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PressTimeSnapshotStage.h"
#include "orvane/injection/pipeline/TargetRevalidationStage.h"
#include "orvane/injection/pipeline/TextInjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "tests/orvane/injection/pipeline/TextInjectionServiceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::testsupport {

class RescueServicesPipelineBase : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    TimeoutLedgerAccessibility ax{desktop.accessibility()};
    InjectionRescueServices rescues{{time, ax, desktop.workspace(), desktop.screens(), desktop.crypto(),
                                     desktop.process(), defaults, injectionLogger()}};
    InjectionPorts ports{
        time, ax, desktop.workspace(), desktop.pasteboard(), desktop.keyboard(), desktop.log(), "com.varnel.dictation"};
    TextDeliveryServices delivery{ports, defaults, rescues};
    TextInjectionPipeline pipeline{ports, defaults, rescues, rescues, delivery};
    std::shared_ptr<TextInjectionService> service = std::make_shared<TextInjectionService>(
        ports,
        TextInjectionService::Collaborators{
            defaults,
            rescues,
            pipeline,
            delivery,
            [](const FocusedElementCapture& focus) -> std::optional<CapturedFocusBlock> {
                if (focus.isSecureTextField()) {
                    return CapturedFocusBlock{CapturedFocusBlock::Kind::secureTextField, "secure_text_field"};
                }
                return std::nullopt;
            },
            {}},
        makeDefaultFocusedElementIdentifierReader(ax, time), makeDefaultBrowserMenuOwnerProofValidator(rescues));

    platform::Logger injectionLogger() { return platform::Logger(desktop.log(), "com.varnel.dictation", "injection"); }
    platform::AXElement elementOf(const platform::sim::SimAXNode& node) {
        return desktop.accessibility().element(node);
    }
    void setFlag(std::string_view key, bool on) { ASSERT_TRUE(defaults.set(key, platform::PropertyValue(on))); }

    // A target as capture takes it at the press: the element with its role and subrole, its application, the window
    // with its title and the element's frame.
    FocusedElementCapture targetOf(platform::sim::SimRunningApp& app, platform::sim::SimAXNode& element) {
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
        if (auto* window = element.window()) {
            target.pressWindowElement = accessibility.element(*window);
            if (const auto* title = window->attribute("AXTitle"); title && title->asString()) {
                target.pressWindowTitle = *title->asString();
            }
        }
        target.pressFieldFrame = element.frame();
        return target;
    }
    // The target as the press captured it, through capture itself with the production rescues.
    FocusedElementCapture capturedAtPress() {
        auto captured = service->captureFocusedTarget();
        EXPECT_TRUE(captured) << "the press captured a target";
        return captured.value_or(FocusedElementCapture{});
    }

    TextInjectionResult inject(InjectionRequest request) {
        auto handle = concurrency::spawn(time.main(), service->inject(std::move(request)));
        runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
    // A delivery as the session asks for it: anchored fresh, at the final focus's capture just now. A test of what
    // only a press-anchored delivery does (activating the press target, the blind browser decision, the floor's press
    // rule) sets `anchorAtPress` or asks for `pressRequestFor`.
    bool anchorAtPress = false;
    InjectionRequest requestFor(std::string text, std::optional<FocusedElementCapture> target) {
        InjectionRequest request;
        request.text = std::move(text);
        request.target = std::move(target);
        request.cancellationToken = std::make_shared<InjectionCancellationToken>();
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

    // The pipeline's stages before activation run by hand on the boxes the injection service would make: the entry,
    // the re-validation and the press-time snapshot (with the blind browser decision it took, if any).
    struct StagesRun {
        InjectionRequest request;
        std::unique_ptr<InjectionRun> run;
        std::optional<BrowserBlindPasteDecision> decision;
    };
    std::unique_ptr<StagesRun> runStagesBeforeActivation(InjectionRequest request) {
        auto stages = std::make_unique<StagesRun>();
        stages->request = std::move(request);
        InjectionRunBoxes boxes;
        boxes.service = service.get();
        boxes.resolutionStage->value = TextInjectionService::initialResolutionStage(stages->request.target);
        boxes.ledger = std::make_shared<InjectionLatencyLedger>(time, 0);
        stages->run = std::make_unique<InjectionRun>(stages->request, std::move(boxes));
        const PipelineEnvironment environment{{DeliveryContext::from(ports, defaults), delivery, rescues, *service},
                                              rescues};
        EXPECT_FALSE(enterPipeline(environment, *stages->run));
        EXPECT_FALSE(revalidateTarget(environment, *stages->run));
        stages->decision = takePressTimeSnapshot(environment, *stages->run);
        return stages;
    }

    std::vector<std::optional<std::int64_t>> commandVTags() {
        std::vector<std::optional<std::int64_t>> tags;
        for (const auto& event : desktop.keyboard().postedEvents()) {
            if (event.type == platform::KeyEventType::keyDown && event.keyCode == platform::key_code::v) {
                tags.push_back(event.sourceUserData);
            }
        }
        return tags;
    }
    static std::string traced(const DiagnosticFields& fields, std::string_view key) {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string("<absent>") : found->second;
    }
    static std::string traced(const std::optional<DiagnosticFields>& fields, std::string_view key) {
        return fields ? traced(*fields, key) : std::string("<absent>");
    }
};

} // namespace orvane::testsupport
