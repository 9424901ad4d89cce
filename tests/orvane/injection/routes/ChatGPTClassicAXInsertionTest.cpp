/*
 * Tests the accessibility route that writes a transcript into a chat field's selected text and
 * then reads the value and caret back to decide what the write proved. The fixture wraps the route
 * call with a shared cancellation token and a lookup into the result's verification trace. Tests
 * cover a proved replacement, the outcome each kind of read-back gives, every refusal raised
 * before the write, an adapter that cannot answer whether the selected text is settable, and blank
 * or secure targets. Loops replace the token for each case because the route records dispatch on
 * it.
 */
#include "orvane/injection/routes/ChatGPTClassicAXInsertion.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::AXTextRange;
using platform::sim::SimWriteMode;
using platform::sim::SimWriteRule;

class ChatGPTClassicAXInsertionTest : public testsupport::DeliveryTestBase {
protected:
    // The route reads isCancelled from this token and sets deliveryDispatched on it, so a case
    // that needs clean flags must install a new one first.
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();

    // The default text "мир" is 3 UTF-16 units, and every call passes the continuationFragment
    // shape, which the success test later finds stored on the service.
    TextInjectionResult insert(const FocusedElementCapture& target, std::string text = "мир") {
        return run(insertViaChatGPTClassicAX(environment(), std::move(text), target,
                                             RecentInjectionShape::continuationFragment, token));
    }
    // Dereferences the trace without checking it, so results passed here must carry one;
    // "<absent>" lets a test assert that a key was never written.
    static std::string traced(const TextInjectionResult& result, std::string_view key) {
        const auto found = result.verificationTrace->find(key);
        return found == result.verificationTrace->end() ? std::string("<absent>") : found->second;
    }
};

TEST_F(ChatGPTClassicAXInsertionTest, ReplacesTheSelectionAndProvesItByReadingBack) {
    auto chat = fixtures::nativeChatApplication(desktop, {}, "Привет, друг");
    // "Привет, друг" is 12 UTF-16 units, and {8, 4} covers "друг"; writing "мир" leaves 11 units
    // with the caret at 8 + 3 = 11.
    chat.field.setSelection({8, 4});
    const auto target = targetOf(chat.app, chat.field);
    // Cleared after the fixture is built so that the counts below see only the insertion's own
    // calls.
    desktop.callLog().clear();
    const auto result = insert(target);
    EXPECT_EQ(result.method, TextInjectionMethod::accessibilityValue);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::injected);
    EXPECT_TRUE(result.deliveryVerificationWasExplicit);
    EXPECT_EQ(result.statusDescription, "Inserted transcript into ChatGPT Classic with Accessibility.");
    EXPECT_EQ(chat.field.value(), "Привет, мир");
    EXPECT_EQ(chat.field.text()->selection, (AXTextRange{11, 0}));
    // A single read-back was enough because the simulated field applies the write at once.
    EXPECT_EQ(traced(result, "classic_ax_reads"), "1");
    EXPECT_EQ(traced(result, "classic_ax_pre_utf16"), "12");
    EXPECT_EQ(traced(result, "classic_ax_post_utf16"), "11");
    EXPECT_EQ(traced(result, "classic_ax_payload_utf16"), "3");
    EXPECT_TRUE(token->deliveryDispatched);
    ASSERT_TRUE(service->lastSuccessfulInjection());
    EXPECT_EQ(service->lastSuccessfulInjection()->recentInjectionShape, RecentInjectionShape::continuationFragment);
    // Neither clipboard nor keystroke, and both elements back at the usual time-out.
    EXPECT_EQ(pasteboardCalls(), 0u);
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    // Both the field and its application were lowered to the short time-out for the insertion,
    // then each was set back to 1 second.
    EXPECT_EQ(desktop.callLog().count("ax.setTimeout", "0.05"), 2u);
    EXPECT_EQ(desktop.callLog().count("ax.setTimeout", "1"), 2u);
    EXPECT_EQ(target.element.handle()->messagingTimeout, 1.0f);
    EXPECT_EQ(target.application.handle()->messagingTimeout, 1.0f);
}

// Each case arranges "abc" with the caret at 3 and writes "def", so a proved write reads back 6
// units with the caret at 6; reads counts the read-backs and post is the last length seen, or -1
// when none was taken.
TEST_F(ChatGPTClassicAXInsertionTest, TheReadBackDecidesWhatAWriteProved) {
    struct Case {
        std::string name;
        SimWriteRule rule;
        std::function<void(platform::sim::SimAXNode&)> arrange;
        TextInjectionOutcome outcome;
        std::string reason;
        std::string reads;
        std::string post;
    };
    const std::vector<Case> cases = {
        {"applied after a moment",
         {.mode = SimWriteMode::delayed, .delay = 30ms},
         {},
         TextInjectionOutcome::injected,
         "<absent>",
         "2",
         "6"},
        {"ignored",
         {.mode = SimWriteMode::ignore},
         {},
         TextInjectionOutcome::dispatchedUnverified,
         "value_mismatch",
         "2",
         "3"},
        {"too late",
         {.mode = SimWriteMode::delayed, .delay = 100ms},
         {},
         TextInjectionOutcome::dispatchedUnverified,
         "value_mismatch",
         "2",
         "3"},
        {"refused",
         {.mode = SimWriteMode::error, .error = platform::AXError::cannotComplete},
         {},
         TextInjectionOutcome::dispatchedUnverified,
         "dispatch_failed",
         "0",
         "-1"},
        {"the caret elsewhere",
         {},
         [](auto& field) {
             // Pinning the reported caret at 3 makes the value match "abcdef" while the caret is
             // not at the expected 3 + 3 = 6.
             field.overrideAttribute("AXSelectedTextRange", AXTextRange{3, 0});
         },
         TextInjectionOutcome::dispatchedUnverified,
         "caret_mismatch",
         "2",
         "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case, built with that case's write rule, so no field state carries
        // over.
        auto chat = fixtures::nativeChatApplication(desktop, c.rule, "abc");
        chat.field.setSelection({3, 0});
        if (c.arrange) {
            c.arrange(chat.field);
        }
        // A new token, so that deliveryDispatched reflects only this case's write.
        token = std::make_shared<InjectionCancellationToken>();
        const auto result = insert(targetOf(chat.app, chat.field), "def");
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(traced(result, "classic_ax_reason"), c.reason);
        EXPECT_EQ(traced(result, "classic_ax_reads"), c.reads);
        EXPECT_EQ(traced(result, "classic_ax_post_utf16"), c.post);
        // Unverified outcomes keep the text for manual copying without a clipboard fallback; only
        // a write the platform refused leaves the token undispatched.
        if (c.outcome == TextInjectionOutcome::dispatchedUnverified) {
            EXPECT_TRUE(result.copyOnlyManualRecovery);
            EXPECT_EQ(result.debugDescription,
                      "Terminal AXSelectedText result: " + c.reason + "; clipboard fallback suppressed.");
            EXPECT_EQ(token->deliveryDispatched, c.reason != "dispatch_failed");
        }
    }
}

// Each case breaks one precondition; the route must decline with clipboardReady, never issue
// ax.write, leave "abc" as it was, and still return both elements to the 1-second time-out.
TEST_F(ChatGPTClassicAXInsertionTest, EveryRefusalComesBeforeTheWrite) {
    struct Case {
        std::string name;
        std::function<FocusedElementCapture(fixtures::TextFieldHost&)> arrange;
        std::string reason;
    };
    // Captures the focused-element target from the host as it stands.
    const auto plain = [this](fixtures::TextFieldHost& chat) { return targetOf(chat.app, chat.field); };
    // Wraps a change so that it is applied to the host before the target is captured.
    const auto after = [plain](std::function<void(fixtures::TextFieldHost&)> change) {
        return [plain, change](fixtures::TextFieldHost& chat) {
            change(chat);
            return plain(chat);
        };
    };
    const std::vector<Case> cases = {
        {"no time-out on the application", after([](auto& chat) { chat.ax.root().setRefusesMessagingTimeout(true); }),
         "timeout_configuration_failed"},
        {"untrusted", after([this](auto&) { desktop.permissions().setAccessibilityTrusted(false); }),
         "untrusted_accessibility"},
        {"another application in front",
         after([this](auto&) { desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"}); }),
         "focus_changed"},
        {"an unreadable role", after([](auto& chat) { chat.field.overrideAttribute("AXRole", 7); }), "unreadable_role"},
        {"a group", after([](auto& chat) { chat.field.overrideAttribute("AXRole", "AXGroup"); }), "non_editable_role"},
        {"an unreadable focus",
         after([](auto& chat) { chat.field.failAttribute("AXFocused", platform::AXError::cannotComplete); }),
         "unreadable_focused"},
        {"not focused", after([](auto& chat) { chat.field.overrideAttribute("AXFocused", false); }), "not_focused"},
        {"disabled", after([](auto& chat) { chat.field.setEnabled(false); }), "disabled"},
        {"an unreadable value",
         after([](auto& chat) { chat.field.failAttribute("AXValue", platform::AXError::noValue); }),
         "unreadable_value"},
        {"an unreadable selection", after([](auto& chat) {
             // A negative location is taken as an unreadable selection, not as an out-of-range
             // one.
             chat.field.overrideAttribute("AXSelectedTextRange", AXTextRange{-1, 0});
         }),
         "unreadable_selection"},
        {"a selection past the value", after([](auto& chat) {
             // The range {2, 5} ends at 7, past the 3 units of "abc".
             chat.field.overrideAttribute("AXSelectedTextRange", AXTextRange{2, 5});
         }),
         "selection_out_of_bounds"},
        {"an unreadable selected text",
         after([](auto& chat) { chat.field.failAttribute("AXSelectedText", platform::AXError::noValue); }),
         "unreadable_selected_text"},
        {"a selected text that does not match",
         after([](auto& chat) { chat.field.overrideAttribute("AXSelectedText", "zz"); }), "selection_mismatch"},
        {"a selected text that cannot be set",
         after([](auto& chat) { chat.field.setSettable("AXSelectedText", false); }), "selected_text_not_settable"},
        {"cancelled", after([this](auto&) { token->isCancelled = true; }), "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = fixtures::nativeChatApplication(desktop, {}, "abc");
        token = std::make_shared<InjectionCancellationToken>();
        // Arranging mutates the host and returns the captured target.
        const auto target = c.arrange(chat);
        // Cleared after arranging, so the write and time-out counts cover only the insertion.
        desktop.callLog().clear();
        const auto result = insert(target);
        EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_TRUE(result.copyOnlyManualRecovery);
        EXPECT_EQ(result.debugDescription, "ChatGPT Classic AX insertion declined: " + c.reason + ".");
        EXPECT_EQ(traced(result, "classic_ax_result"), "declined");
        EXPECT_EQ(traced(result, "classic_ax_reason"), c.reason);
        EXPECT_EQ(traced(result, "support_insertion_reason"), "delivery_unavailable");
        EXPECT_EQ(desktop.callLog().count("ax.write"), 0u);
        EXPECT_EQ(chat.field.value(), "abc");
        // Even a declined insertion puts both elements back at the 1-second time-out.
        EXPECT_EQ(desktop.callLog().count("ax.setTimeout", "1"), 2u);
        // Trust is a desktop-wide setting that outlives the iteration, so the "untrusted" case
        // would otherwise leak into later cases.
        desktop.permissions().setAccessibilityTrusted(true);
    }
}

// The live adapter, except that the platform cannot say whether the selected text is settable.
class ClassicUnsureSettableAdapter final : public ChatGPTClassicAXAdapter {
public:
    // Keeps a reference, so the live adapter must outlive this one, as it does in the test below;
    // every call except isSettable is forwarded to it.
    explicit ClassicUnsureSettableAdapter(LiveChatGPTClassicAXAdapter& live) : live_(live) {}
    bool isProcessTrusted() override { return live_.isProcessTrusted(); }
    bool setMessagingTimeout(const platform::AXElement& element, float seconds) override {
        return live_.setMessagingTimeout(element, seconds);
    }
    bool isStillFocused(const FocusedElementCapture& target) override { return live_.isStillFocused(target); }
    std::optional<std::string> stringAttribute(const platform::AXElement& element,
                                               std::string_view attribute) override {
        return live_.stringAttribute(element, attribute);
    }
    std::optional<bool> booleanAttribute(const platform::AXElement& element, std::string_view attribute) override {
        return live_.booleanAttribute(element, attribute);
    }
    std::optional<AXTextRange> selectedTextRange(const platform::AXElement& element) override {
        return live_.selectedTextRange(element);
    }
    // An empty answer stands for a platform that cannot tell whether the attribute is settable.
    std::optional<bool> isSettable(const platform::AXElement&, std::string_view) override { return std::nullopt; }
    bool setStringAttribute(const platform::AXElement& element, std::string_view attribute,
                            const std::string& value) override {
        return live_.setStringAttribute(element, attribute, value);
    }
    concurrency::UptimeInstant now() override { return live_.now(); }
    concurrency::Task<void> sleep(concurrency::Duration duration) override { return live_.sleep(duration); }

private:
    LiveChatGPTClassicAXAdapter& live_;
};

TEST_F(ChatGPTClassicAXInsertionTest, AnUnanswerableSettableQueryIsARefusal) {
    auto chat = fixtures::nativeChatApplication(desktop, {}, "abc");
    // Built on the same simulated accessibility, workspace and clock as the fixture's desktop.
    LiveChatGPTClassicAXAdapter live(desktop.accessibility(), desktop.workspace(), time);
    ClassicUnsureSettableAdapter adapter(live);
    // The transport is driven directly, so it returns a variant rather than a TextInjectionResult,
    // and the Declined alternative is inspected.
    ChatGPTClassicAXInsertionTransport transport(adapter);
    const auto outcome = run(transport.insert("def", targetOf(chat.app, chat.field), token));
    const auto* declined = std::get_if<ChatGPTClassicAXInsertionTransport::Declined>(&outcome);
    ASSERT_TRUE(declined);
    EXPECT_EQ(rawValue(declined->reason), "unreadable_settable");
    EXPECT_EQ(chat.field.value(), "abc");
}

// A whitespace-only transcript is skipped before any platform call, and a secure subrole is
// refused before any time-out is set.
TEST_F(ChatGPTClassicAXInsertionTest, ASecureFieldAndABlankTextAreRefusedUntouched) {
    auto chat = fixtures::nativeChatApplication(desktop);
    auto target = targetOf(chat.app, chat.field);
    desktop.callLog().clear();
    auto result = insert(target, " \n ");
    EXPECT_EQ(result.outcome, TextInjectionOutcome::skippedEmptyTranscript);
    // The trace holds only the empty-payload result, with no other field.
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"classic_ax_result", "empty_payload"}}));
    EXPECT_TRUE(desktop.callLog().calls().empty());

    // Only the captured target is marked secure; the simulated field itself is unchanged.
    target.subrole = "AXSecureTextField";
    result = insert(target);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::blockedSecureField);
    EXPECT_EQ(result.statusDescription, "Refused to inject into a secure text field.");
    EXPECT_EQ(traced(result, "classic_ax_reason"), "secure_text_field");
    EXPECT_EQ(desktop.callLog().count("ax.setTimeout"), 0u);
    EXPECT_TRUE(desktop.log().contains("chatgpt_classic_ax result=declined"));
}

} // namespace
} // namespace orvane
