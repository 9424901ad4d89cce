// A dictation through the whole pipeline into the ready-made hosts: one case per route the route choice reaches, with
// the result's method, outcome, verification, texts, hold reason and flags, and what the host and the clipboard show
// afterwards.

#include "PipelineTestSupport.h"

#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {
namespace {

using namespace testsupport;
using platform::sim::SimWriteMode;
using platform::sim::SimWriteRule;
using namespace platform::sim::fixtures;

// Fixture that keeps what the rendered-text and planner-metadata sinks receive. Each case can then
// compare the host's final value against the exact payload the pipeline produced, instead of
// re-deriving the formatting from the dictated input.
class PipelineRoutesTest : public PipelineTestBase {
protected:
    // Before every case, seeds the pasteboard with text written by another application. The
    // clipboard-route cases assert that this exact string is back afterwards, which is how an
    // untouched or restored clipboard is detected; the retention case asserts that it was
    // replaced.
    void SetUp() override { desktop.pasteboard().writeTextFromOtherApplication("user's clipboard"); }

    // Delivers `text` and keeps what the sinks received.
    TextInjectionResult deliver(std::string text, FocusedElementCapture target) {
        auto request = requestFor(std::move(text), std::move(target));
        // The rendered text is the payload after formatting and may differ from `text`, so
        // expected field values are built from it. Each delivery overwrites the previous value,
        // which the retention case relies on for its second delivery.
        request.onRenderedText = [this](const std::string& rendered) { this->rendered = rendered; };
        // Set only when the planner reports. The native chat case relies on this staying empty
        // when its route is taken before planning runs.
        request.onPlannerMetadata = [this](const DiagnosticFields& fields) { metadata = fields; };
        return inject(std::move(request));
    }

    std::string rendered;
    DiagnosticFields metadata;

    // Reads the support insertion reason from the verification trace, or yields an empty string
    // when the result carries no trace at all.
    std::string reason(const TextInjectionResult& result) {
        return result.verificationTrace ? result.verificationTrace->at("support_insertion_reason") : "";
    }
};

TEST_F(PipelineRoutesTest, SettableFieldIsWrittenThroughAccessibilityAndRemembered) {
    anchorAtPress = true; // the press target is activated before its write
    // The second argument `true` gives a field whose value accepts writes, in contrast to the
    // "value not settable" row below, which passes `false`.
    auto editor = unregisteredEditor(desktop, true);
    editor.field.setValue("Итак");
    // The caret sits after the four existing characters (location 4, length 0), so the insert
    // appends. The expected value is therefore the prior text followed directly by the rendered
    // payload.
    editor.field.setSelection({4, 0});

    const auto result = deliver("встреча в пять", targetOf(editor.app, editor.field));

    EXPECT_EQ(result.method, TextInjectionMethod::accessibilityValue);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::verified);
    EXPECT_EQ(result.statusDescription, "Injected transcript with Accessibility.");
    EXPECT_EQ(result.debugDescription,
              "AXUIElementSetAttributeValue succeeded on the captured target. Clipboard retention: disabled.");
    EXPECT_EQ(result.resolutionStage, TextInjectionResolutionStage::directFocused);
    EXPECT_EQ(editor.field.value(), "Итак" + rendered);
    EXPECT_TRUE(service->lastSuccessfulInjection());
    // A successful accessibility write leaves exactly one shadow entry behind.
    EXPECT_EQ(service->shadow().store().shadowCount(), 1U);
    EXPECT_EQ(metadata.at("transport"), "axWriteSupported");
    EXPECT_EQ(metadata.at("plan_operation"), "insert");
    // Already frontmost and focused: the fast path skips activation.
    EXPECT_EQ(result.latencyLedger->at("activation_called"), "skipped_ready");
    EXPECT_TRUE(result.latencyLedger->contains("plan_ready_ms"));
    // The accessibility route neither writes the pasteboard nor posts Command-V: the seeded
    // clipboard survives and no V key-down is logged.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "user's clipboard");
    EXPECT_TRUE(commandVTags().empty());
}

// Three ways an accessibility write can be unusable. Each must fall back to a clipboard paste,
// land the payload, and still leave the user's clipboard as it was.
TEST_F(PipelineRoutesTest, WritesTheFieldIgnoresArePastedThroughTheClipboard) {
    struct Row {
        const char* name;
        std::function<TextFieldHost()> arrange;
    };
    const std::vector<Row> rows = {
        {"writes ignored",
         [this] {
             auto editor = unregisteredEditor(desktop, true);
             // The field accepts the write call but keeps its value, so the check after the write
             // sees no change and the pipeline moves on to pasting.
             editor.field.setValueWrite(SimWriteRule{SimWriteMode::ignore});
             return editor;
         }},
        {"value not settable", [this] { return unregisteredEditor(desktop, false); }},
        {"native editor of the clipboard table", [this] { return nativeTextEditor(desktop); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row arranges a fresh host on the shared desktop. Because that host starts empty,
        // its final value must equal the rendered payload alone.
        auto editor = row.arrange();

        const auto result = deliver("встреча в пять", targetOf(editor.app, editor.field));

        EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste) << result.debugDescription;
        EXPECT_EQ(result.outcome, TextInjectionOutcome::injected);
        EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::verified);
        EXPECT_EQ(result.statusDescription, "Injected transcript with clipboard paste.");
        EXPECT_EQ(editor.field.value(), rendered);
        EXPECT_EQ(desktop.pasteboard().contentsString(), "user's clipboard");
        // At least one Command-V key-down was posted, unlike the accessibility route above.
        EXPECT_FALSE(commandVTags().empty());
    }
}

// The write reports failure yet applies a shortened value. The result is a partial write that is
// held for manual paste rather than pasted over.
TEST_F(PipelineRoutesTest, PartialWriteIsHeldWithoutAPaste) {
    auto editor = unregisteredEditor(desktop, true);
    // The transform receives the full proposed value and keeps all but its last two UTF-16 units.
    // For example, a proposed value of 14 units lands as 12, a prefix of the payload.
    editor.field.setValueWrite(
        SimWriteRule{SimWriteMode::transform, platform::AXError::failure, {}, [](const std::u16string& proposed) {
                         return proposed.substr(0, proposed.size() - 2);
                     }});

    const auto result = deliver("встреча в пять", targetOf(editor.app, editor.field));

    // Held in the HUD: the result is neither pasted nor marked as copy-only recovery, and both the
    // keyboard log and the clipboard stay untouched.
    EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::notVerified);
    EXPECT_EQ(result.statusDescription, "Transcript ready in HUD \u2014 tap to copy.");
    EXPECT_EQ(result.debugDescription,
              "Accessibility write was partially applied by the target app; user can paste manually if needed.");
    EXPECT_EQ(reason(result), "partial_write");
    EXPECT_FALSE(result.copyOnlyManualRecovery);
    EXPECT_TRUE(commandVTags().empty());
    EXPECT_EQ(desktop.pasteboard().contentsString(), "user's clipboard");
}

TEST_F(PipelineRoutesTest, EditorQuittingDuringTheWriteIsHeldAsExited) {
    auto editor = unregisteredEditor(desktop, true);
    // The pid is copied out first so that the write rule's lambda captures a plain value rather
    // than a reference into `editor`.
    const auto pid = editor.app.pid;
    // The write itself quits the target's process and then returns the full value. The pipeline
    // must report the target as exited and must not fall back to a paste.
    editor.field.setValueWrite(SimWriteRule{
        SimWriteMode::transform, platform::AXError::failure, {}, [this, pid](const std::u16string& proposed) {
            desktop.workspace().quit(pid);
            return proposed;
        }});

    const auto result = deliver("встреча в пять", targetOf(editor.app, editor.field));

    EXPECT_EQ(result.debugDescription, "The original target application is no longer running.");
    EXPECT_EQ(reason(result), "target_exited");
    EXPECT_TRUE(commandVTags().empty());
}

// A standalone terminal and a code editor's terminal panel both take the blind route. That route
// posts exactly one tagged Command-V and reports the delivery as dispatched but unverified.
TEST_F(PipelineRoutesTest, TerminalsGetTheSinglePasteBeforeActivation) {
    struct Row {
        const char* name;
        std::function<FocusedElementCapture()> arrange;
    };
    const std::vector<Row> rows = {
        {"terminal",
         [this] {
             auto host = terminal(desktop);
             return targetOf(host.app, host.field);
         }},
        {"terminal panel of a code editor",
         [this] {
             auto editor = codeEditorWithTerminal(desktop);
             return targetOf(editor.app, editor.terminalPanel);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The keyboard log persists across rows. Counting events first lets `commandVTags(posted)`
        // look only at what this row posted.
        const auto posted = postedEventCount();

        const auto result = deliver("ls -la", row.arrange());

        EXPECT_EQ(result.method, TextInjectionMethod::terminalElectronChatBlindPaste) << result.debugDescription;
        EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
        EXPECT_EQ(result.captureDiag->at("integrated_terminal_guard"), "single_paste");
        // Exactly one V key-down, and it carries the synthetic event tag in its source user data.
        EXPECT_EQ(commandVTags(posted), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
        // This route is decided before support insertion planning, so no planned role is recorded
        // in the capture diagnostics.
        EXPECT_FALSE(result.captureDiag->contains("support_insertion_planned_role"));
    }
}

// Secure targets are refused before any route: nothing is written, pasted, or activated.
TEST_F(PipelineRoutesTest, SecureFieldsAreRefusedWithoutActivation) {
    struct Row {
        const char* name;
        std::function<FocusedElementCapture()> arrange;
    };
    const std::vector<Row> rows = {
        {"password manager",
         [this] {
             auto vault = passwordManager(desktop);
             return targetOf(vault.app, vault.field);
         }},
        {"browser password field",
         [this] {
             auto page = browserSecureField(desktop);
             return targetOf(page.app, page.field);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto target = row.arrange();
        nativeTextEditor(desktop); // something else in front: a secure target is never brought forward
        // The baseline is taken after the other editor was brought up, so the comparison counts
        // only activations made by the delivery itself.
        const auto activations = desktop.callLog().count("workspace.activate");

        const auto result = deliver("hunter2", target);

        EXPECT_EQ(result.method, TextInjectionMethod::none);
        EXPECT_EQ(result.outcome, TextInjectionOutcome::blockedSecureField);
        EXPECT_EQ(result.deliveryVerification, TextDeliveryVerification::notVerified);
        EXPECT_EQ(result.statusDescription, "Refused to inject into a secure text field.");
        EXPECT_EQ(result.debugDescription, "Captured target was marked as AXSecureTextField.");
        EXPECT_EQ(desktop.callLog().count("workspace.activate"), activations);
        // The forced-abort capture step reports that it was never attempted for a secure target.
        EXPECT_EQ(result.captureDiag->at("cap_force_abort"), "not_attempted");
        // The planner metadata names the secure field as the reason the shadow resolver gave.
        EXPECT_EQ(metadata.at("shadow_resolver_reason"), "secure_field");
        EXPECT_TRUE(commandVTags().empty());
    }
}

TEST_F(PipelineRoutesTest, FileManagerIsHeldAndNeverReceivesCommandV) {
    auto finder = fileManager(desktop);

    // The target is the file manager's list, not a text field; the delivery is held in the HUD
    // rather than pasted.
    const auto result = deliver("отчёт за март", targetOf(finder.app, finder.list));

    EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady) << result.debugDescription;
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_TRUE(commandVTags().empty());
}

TEST_F(PipelineRoutesTest, UnknownHostWindowIsPastedBlindOnlyWhenTheFloorAdmitsIt) {
    anchorAtPress = true; // the floor opens only for a press-anchored delivery
    // Two passes, both with an emptied clipboard. The first keeps the pasteboard's item list
    // readable; the second makes the item list unavailable.
    for (const bool listMissing : {false, true}) {
        SCOPED_TRACE(listMissing ? "clipboard without an item list" : "empty clipboard");
        // Another application empties the clipboard, replacing the text seeded by SetUp.
        desktop.pasteboard().writeFromOtherApplication({});
        const auto posted = postedEventCount();
        auto editor = unregisteredEditor(desktop, false);
        // The press found only the window: the field the user types into cannot be proven.
        const auto target = targetOf(editor.app, editor.window);
        desktop.pasteboard().setItemListMissing(listMissing);
        // Captured so the unavailable-list pass can prove that the pipeline wrote nothing to the
        // pasteboard.
        const auto changeCount = desktop.pasteboard().changeCount();

        const auto result = deliver("встреча в пять", target);

        if (!listMissing) {
            EXPECT_EQ(result.method, TextInjectionMethod::blindUnknownHostPaste) << result.debugDescription;
            EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
            // The blind paste arms the unknown-host repaste flag on the result.
            EXPECT_TRUE(result.unknownHostBlindRepasteArm);
            EXPECT_EQ(commandVTags(posted), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
            EXPECT_EQ(metadata.at("unknown_floor_counterfactual"), "eligible");
        } else {
            EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady) << result.debugDescription;
            EXPECT_EQ(reason(result), "clipboard_unavailable");
            EXPECT_TRUE(commandVTags(posted).empty());
            // An unchanged change count shows that no pasteboard write happened when the clipboard
            // could not be read.
            EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
            EXPECT_EQ(metadata.at("unknown_floor_counterfactual"), "blocked_clipboard_lazy_provider");
        }
        // The planner's own operation is the same in both passes; only the unknown-host floor
        // differs between posting a blind paste and holding.
        EXPECT_EQ(metadata.at("plan_operation"), "abortNoClipboard");
        // Reset so that the missing item list does not carry into the next pass.
        desktop.pasteboard().setItemListMissing(false);
    }
}

// This host is routed immediately after rendering. The planner never reports, so its metadata
// stays empty, yet the latency ledger still records plan readiness.
TEST_F(PipelineRoutesTest, NativeChatApplicationTakesItsOwnRouteRightAfterRendering) {
    auto chat = nativeChatApplication(desktop);

    const auto result = deliver("привет", targetOf(chat.app, chat.field));

    EXPECT_EQ(result.method, TextInjectionMethod::accessibilityValue) << result.debugDescription;
    EXPECT_EQ(result.outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(result.statusDescription, "Inserted transcript into ChatGPT Classic with Accessibility.");
    EXPECT_EQ(chat.field.value(), rendered);
    EXPECT_TRUE(metadata.empty());
    EXPECT_TRUE(result.latencyLedger->contains("plan_ready_ms"));
    EXPECT_TRUE(commandVTags().empty());
}

TEST_F(PipelineRoutesTest, PunctuationOnlyPayloadIsRefusedBeforeAnyRoute) {
    auto editor = unregisteredEditor(desktop, true);
    // Right before a closing bracket a lone terminator is stripped: nothing of the dictation is left.
    editor.field.setValue("(Готово)");
    // The caret sits after seven characters, just before the closing bracket. Per the comment
    // above, a lone terminator at that position is stripped.
    editor.field.setSelection({7, 0});

    const auto result = deliver(".", targetOf(editor.app, editor.field));

    EXPECT_EQ(result.method, TextInjectionMethod::none);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::skippedEmptyTranscript);
    EXPECT_EQ(result.statusDescription, "Nothing to insert \u2014 the dictation reduced to punctuation only.");
    EXPECT_EQ(result.debugDescription,
              "TranscriptFormatter returned an empty payload; refusing to write an empty value to the AX element.");
    // The field keeps its earlier text and the clipboard is untouched: the refusal happens before
    // any write or paste.
    EXPECT_EQ(editor.field.value(), "(Готово)");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "user's clipboard");
}

TEST_F(PipelineRoutesTest, ManualOnlyTransportIsHeldAsUnavailable) {
    // With the transport gate enforced, a manual-only transport ends the delivery as unavailable
    // instead of attempting a route.
    setFlag("transportSafetyGateEnforceEnabled", true);
    auto page = browserAddressBar(desktop);

    const auto result = deliver("example.com", targetOf(page.app, page.field));

    EXPECT_EQ(metadata.at("transport"), "manualPasteOnly");
    EXPECT_EQ(metadata.at("transport_gate_mode"), "enforce");
    EXPECT_EQ(result.debugDescription, "Automatic delivery is unavailable for the captured target.");
    EXPECT_EQ(reason(result), "delivery_unavailable");
    EXPECT_TRUE(commandVTags().empty());
}

TEST_F(PipelineRoutesTest, TargetThatLostItsFocusAfterPlanningIsHeld) {
    auto editor = unregisteredEditor(desktop, true);
    // A second, empty text area in the same window. It is the one that receives focus
    // mid-delivery.
    auto& other = editor.window.addChild("AXTextArea").makeText();
    // The focus moves as soon as planning reads the clipboard for the unknown-host floor.
    desktop.pasteboard().afterOwnCall("items", 1, [&other] { other.focus(); });

    const auto result = deliver("встреча в пять", targetOf(editor.app, editor.field));

    EXPECT_EQ(result.debugDescription, "Target focus changed after planning; transcript held in HUD for manual paste.");
    EXPECT_EQ(reason(result), "focus_changed");
    // Neither field receives any text once the focus change is noticed.
    EXPECT_EQ(other.value(), "");
    EXPECT_EQ(editor.field.value(), "");
}

TEST_F(PipelineRoutesTest, KeepLastRetentionSkipsAClipboardCopiedDuringTheWrite) {
    // Turns on keeping the last dictation in the clipboard after an accessibility write.
    setFlag("Tavrin.keepLastDictationInClipboard", true);
    auto editor = unregisteredEditor(desktop, true);
    // The write still lands the proposed value, but during it another application copies new text,
    // moving the clipboard's change count.
    editor.field.setValueWrite(
        SimWriteRule{SimWriteMode::transform, platform::AXError::failure, {}, [this](const std::u16string& proposed) {
                         desktop.pasteboard().writeTextFromOtherApplication("copied meanwhile");
                         return proposed;
                     }});

    const auto result = deliver("встреча в пять", targetOf(editor.app, editor.field));

    EXPECT_EQ(result.method, TextInjectionMethod::accessibilityValue);
    EXPECT_EQ(result.debugDescription, "AXUIElementSetAttributeValue succeeded on the captured target. Clipboard "
                                       "retention: skippedClipboardChanged.");
    // Retention sees that the clipboard changed during the write and leaves the other
    // application's copy in place.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "copied meanwhile");

    // A default write rule drops the transform, so the second delivery writes without any
    // interfering copy.
    editor.field.setValueWrite(SimWriteRule{});
    const auto kept = deliver("и ещё", targetOf(editor.app, editor.field));
    EXPECT_EQ(kept.debugDescription,
              "AXUIElementSetAttributeValue succeeded on the captured target. Clipboard retention: retained.");
    // With no interference, retention puts the second delivery's rendered text on the clipboard.
    EXPECT_EQ(desktop.pasteboard().contentsString(), rendered);
}

} // namespace
} // namespace orvane
