// Whatever happens around a paste, the user's clipboard ends as it was, as the user's newer copy, or holding the
// transcript only where a route keeps it there and says so; a rebuild the clipboard refuses is reported.
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/ClipboardPasteRoute.h"
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;

// The four ends deliver can report; transcriptKept always fails the sweep below.
enum class NeverLostEnd { original, newerCopy, transcriptKept, refusedRebuild };

// listMissing makes the pasteboard report no item list; unsafe marks clipboards the sweep expects
// back untouched under every event except a copy made during the waits.
struct NeverLostClipboard {
    std::string name;
    std::vector<PasteboardItem> items;
    bool listMissing = false;
    bool unsafe = false;
};

std::vector<NeverLostClipboard> neverLostClipboards() {
    auto rich = PasteboardItem::text("rich text");
    // A text item that also carries a second, RTF-typed representation.
    rich.setData("public.rtf", {'{', '\\', 'r', 't', 'f', '}'});
    PasteboardItem image;
    image.setData("public.png", {0x89, 'P', 'N', 'G', 0, 1, 2});
    PasteboardItem lazy = PasteboardItem::text("visible");
    // A representation with no data.
    lazy.representations.push_back({"com.example.promise", std::nullopt});
    return {
        {"text", {PasteboardItem::text("plain")}},
        {"two rich items", {rich, image}},
        {"empty", {}},
        {"lazy", {lazy}, false, true},
        {"no item list", {PasteboardItem::text("unlisted")}, true, true},
    };
}

// The disturbance injected around one paste.
enum class NeverLostEvent { copyBeforeCommandV, copyDuringWaits, refusedWrite, refusedRestore };

class ClipboardNeverLostTest : public testsupport::DeliveryTestBase {
protected:
    // Runs one route over one clipboard with one event; answers what the clipboard ended as.
    NeverLostEnd deliver(bool terminalRoute, const NeverLostClipboard& clipboard, NeverLostEvent event,
                         std::optional<TextInjectionResult>& result) {
        // The same pasteboard is read at the end to classify what it became.
        auto& pasteboard = desktop.pasteboard();
        auto host = terminalRoute ? fixtures::terminal(desktop) : fixtures::nativeTextEditor(desktop);
        pasteboard.writeFromOtherApplication(clipboard.items);
        pasteboard.setItemListMissing(clipboard.listMissing);
        switch (event) {
        case NeverLostEvent::copyBeforeCommandV:
            // Right after the route read the change count of its write.
            pasteboard.afterOwnCall("changeCount", 2, [&] { pasteboard.writeTextFromOtherApplication("newer"); });
            break;
        case NeverLostEvent::copyDuringWaits:
            desktop.at(150ms, [&] { pasteboard.writeTextFromOtherApplication("newer"); });
            break;
        case NeverLostEvent::refusedWrite:
            pasteboard.refuseWrites(1);
            break;
        case NeverLostEvent::refusedRestore:
            // Hooks the pasteboard's clear call so that a later write, the rebuild of the user's
            // items, is refused.
            pasteboard.afterOwnCall("clear", 2, [&] { pasteboard.refuseWrites(1); });
            if (terminalRoute) {
                desktop.keyboard().failPosts(1); // the terminal route restores only when it declines
            }
            break;
        }
        const auto target = targetOf(host.app, host.field);
        if (terminalRoute) {
            // The terminal route returns at once, while the clipboard route is a task driven by
            // run.
            result = terminalBlindPaste(environment(), "transcript", target,
                                        {HostSurface::terminal, HostSurface::terminal, true},
                                        TerminalBlindPreactivationContinuity::stable, nullptr, nullptr);
        } else {
            ClipboardPasteRequest request;
            request.renderedText = "transcript";
            request.target = target;
            // The pre-paste snapshot the clipboard route compares its read-back against.
            request.before = AccessibilityTextSnapshot::read(context.readContext(), target.element);
            result = run(pasteViaClipboard(environment(), request));
        }
        // Lets the 150 ms copy and any delayed restore happen before the check.
        time.advance(200ms);
        // Lifts the injected faults so that reading the contents shows the end state.
        pasteboard.setItemListMissing(false);
        pasteboard.refuseWrites(0);
        const auto& contents = pasteboard.contents();
        // Checked in order: the exact original items first, then the newer copy, then the
        // transcript.
        if (contents == clipboard.items) {
            return NeverLostEnd::original;
        }
        if (pasteboard.contentsString() == "newer") {
            return NeverLostEnd::newerCopy;
        }
        if (pasteboard.contentsString() == "transcript") {
            return NeverLostEnd::transcriptKept;
        }
        // Anything else must be an empty clipboard left by a refused rebuild.
        EXPECT_TRUE(contents.empty()) << "the clipboard holds something nobody put there";
        return NeverLostEnd::refusedRebuild;
    }
};

TEST_F(ClipboardNeverLostTest, TheUsersClipboardIsNeverLost) {
    // Two routes by five clipboards by four events: 40 runs.
    for (const bool terminalRoute : {false, true}) {
        for (const auto& clipboard : neverLostClipboards()) {
            for (const auto event : {NeverLostEvent::copyBeforeCommandV, NeverLostEvent::copyDuringWaits,
                                     NeverLostEvent::refusedWrite, NeverLostEvent::refusedRestore}) {
                SCOPED_TRACE(std::string(terminalRoute ? "terminal route, " : "clipboard route, ") + clipboard.name +
                             ", event " + std::to_string(static_cast<int>(event)));
                std::optional<TextInjectionResult> result;
                const auto end = deliver(terminalRoute, clipboard, event, result);
                const auto trace =
                    result && result->verificationTrace ? *result->verificationTrace : DiagnosticFields{};
                const auto label = [&](std::string_view key) {
                    const auto found = trace.find(key);
                    return found == trace.end() ? std::string() : found->second;
                };
                // A copy during the waits always survives; a copy just before the paste keystroke
                // survives only over a clipboard the route could snapshot whole.
                if (event == NeverLostEvent::copyDuringWaits ||
                    (event == NeverLostEvent::copyBeforeCommandV && !clipboard.unsafe)) {
                    EXPECT_EQ(end, NeverLostEnd::newerCopy);
                } else if (clipboard.unsafe || event == NeverLostEvent::refusedWrite) {
                    EXPECT_EQ(end, NeverLostEnd::original);
                } else if (clipboard.items.empty()) {
                    // Nothing to rebuild: the clipboard is emptied again.
                    EXPECT_EQ(end, NeverLostEnd::original);
                } else {
                    // The one case that loses content, and says so.
                    EXPECT_EQ(end, NeverLostEnd::refusedRebuild);
                    // The two routes name the restore trace key and its value differently.
                    EXPECT_EQ(label(terminalRoute ? "terminal_blind_clipboard_restore" : "verify_clipboard_restore"),
                              terminalRoute ? "writeRefused" : "write_refused");
                }
                if (end == NeverLostEnd::transcriptKept) {
                    ADD_FAILURE() << "no route here keeps the transcript";
                }
                // The refused-restore event may set a keystroke failure, which would otherwise
                // carry into the next run.
                desktop.keyboard().failPosts(0);
            }
        }
    }
}

// After a paste that fires, the terminal route leaves the transcript on the clipboard and records
// "fired" in its trace.
TEST_F(ClipboardNeverLostTest, TheTerminalRouteKeepsTheTranscriptAfterItsPasteAndSaysSo) {
    auto host = fixtures::terminal(desktop);
    desktop.pasteboard().writeTextFromOtherApplication("plain");
    const auto result = terminalBlindPaste(environment(), "transcript", targetOf(host.app, host.field),
                                           {HostSurface::terminal, HostSurface::terminal, true},
                                           TerminalBlindPreactivationContinuity::stable, nullptr, nullptr);
    EXPECT_EQ(result.verificationTrace->at("terminal_blind_decision"), "fired");
    EXPECT_EQ(result.statusDescription, "Paste dispatched.");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
}

} // namespace
} // namespace orvane
