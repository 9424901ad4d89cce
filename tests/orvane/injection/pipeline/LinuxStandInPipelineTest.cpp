// A dictation through the pipeline on the Linux stand-in ports, where no other application's accessibility can be
// read and no synthetic key can be posted: the transcript waits in the HUD with the permission text and the clipboard
// is never touched.

#include "TextInjectionServiceTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "platform/linux/InProcessPasteboard.h"
#include "platform/sim/SimAXFixtures.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"

namespace orvane {
namespace {

using namespace testsupport;

class LinuxStandInPipelineTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // The applications and the log of the simulated desktop; the accessibility, keyboard and clipboard of Linux.
    platform::sim::SimDesktop desktop{time};
    platform::linux_host::HeadlessAccessibility accessibility;
    platform::linux_host::HeadlessKeyboard keyboard;
    platform::linux_host::InProcessPasteboard pasteboard;
    platform::sim::SimPreferencesSuite defaults{"channel"};
    FakeInjectionRescues rescues{accessibility};
    FakeInjectTimeRescues injectRescues;
    // The bundle string passed last is the identity the ports run under. The workspace and log
    // come from the simulated desktop, while the other ports are the headless ones declared above.
    InjectionPorts ports{time,     accessibility, desktop.workspace(),   pasteboard,
                         keyboard, desktop.log(), "com.varnel.dictation"};
    TextDeliveryServices delivery{ports, defaults, rescues};
    TextInjectionPipeline pipeline{ports, defaults, rescues, injectRescues, delivery};
    // The two trailing collaborator slots are left empty. The element lookup yields no string for
    // any element, and the browser-menu proof check accepts every capture, so neither shapes the
    // outcome here.
    std::shared_ptr<TextInjectionService> service = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, pipeline, delivery, {}, {}},
        [](const platform::AXElement&) -> std::optional<std::string> { return std::nullopt; },
        [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });
};

TEST_F(LinuxStandInPipelineTest, TranscriptWaitsInTheHudWithThePermissionText) {
    platform::sim::fixtures::nativeTextEditor(desktop);
    // The seeded item lets the last assertions prove that the clipboard was never written. The
    // change count is read after this write, so only writes made by the delivery would move it.
    ASSERT_TRUE(pasteboard.writeItems({platform::PasteboardItem::text("user's clipboard")}));
    const auto changeCount = pasteboard.changeCount();
    auto target = service->captureFocusedTarget();
    ASSERT_TRUE(target);

    InjectionRequest request;
    request.text = "Привет с Linux.";
    request.target = target;
    // inject returns a task that is spawned on the virtual clock's main executor. runUntilDone
    // advances virtual time until the task finishes, and the isDone assertion keeps get() from
    // being called on an unfinished handle.
    auto handle = concurrency::spawn(time.main(), service->inject(std::move(request)));
    runUntilDone(time, handle);
    ASSERT_TRUE(handle.isDone());
    const auto result = handle.get();

    EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady) << result.debugDescription;
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_TRUE(result.debugDescription.starts_with(
        "Target focus unstable (host=nativeText, bundle=com.apple.TextEdit, role=nil)"))
        << result.debugDescription;
    EXPECT_EQ(result.statusDescription, "Accessibility permission is missing \u2014 turn on the Linux desktop's "
                                        "accessibility (AT-SPI) for Tavrin, then try again.");
    EXPECT_EQ(result.verificationTrace->at("accessibility_permission"), "missing");
    EXPECT_EQ(result.verificationTrace->at("ax_trust"), "untrusted");
    // Both the change count and the exact item list are compared. This rules out a write of any
    // kind, including one that borrows the clipboard and restores the same contents afterwards.
    EXPECT_EQ(pasteboard.changeCount(), changeCount);
    EXPECT_EQ(pasteboard.items(),
              (std::vector<platform::PasteboardItem>{platform::PasteboardItem::text("user's clipboard")}));
}

} // namespace
} // namespace orvane
