/*
 * Inserts a transcript into the ChatGPT Classic composer through accessibility alone.
 * insertViaChatGPTClassicAX refuses a blank payload, builds the live adapter over the context's
 * accessibility, workspace and clocks, and runs the transport. The transport refuses a secure
 * field, shortens the messaging time-out on application and element, runs the ordered pre-write
 * checks, writes "AXSelectedText", and reads value and caret back up to twice before putting the
 * time-outs back. The route maps each of the three outcomes to a logged result and a trace of
 * "classic_ax_" fields. A decline becomes a HUD hold (a secure field is blocked instead), a
 * verified write becomes an injected result, and an unverified write becomes a copy-only recovery.
 */
#include "orvane/injection/routes/ChatGPTClassicAXInsertion.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Transport = ChatGPTClassicAXInsertionTransport;

// Messaging time-out, in seconds, set on both application and element while the checks and the
// write run, so a host that does not answer fails each read within this time.
constexpr float kClassicCheckTimeoutSeconds = 0.05f;
// Pause before the second and last read-back, taken only when the first read-back did not match.
constexpr concurrency::Duration kClassicReadBackPause = 60ms;

// Length in UTF-16 code units, the unit the selection range is compared in. A character outside
// the Basic Multilingual Plane counts 2.
std::int64_t classicUnits(std::u16string_view text) {
    return static_cast<std::int64_t>(text.size());
}

// An absent count renders as "-1", as the logger's value_or(-1) does.
std::string classicNumber(std::optional<std::int64_t> value) {
    return std::to_string(value.value_or(-1));
}

// The checks before the write (steps 3 to 13); none when the write may go out.
std::optional<Transport::DeclineReason> classicChecks(ChatGPTClassicAXAdapter& adapter,
                                                      const FocusedElementCapture& target,
                                                      const std::shared_ptr<InjectionCancellationToken>& token,
                                                      std::u16string& value, platform::AXTextRange& range) {
    using Reason = Transport::DeclineReason;
    const auto& element = target.element;
    // Each check returns the first failing reason, so a later reason is reported only when every
    // earlier check passed.
    if (!adapter.isProcessTrusted()) {
        return Reason::untrustedAccessibility;
    }
    // Focus is checked here and again after all the reads, so a focus change while the reads run
    // still declines.
    if (!adapter.isStillFocused(target)) {
        return Reason::focusChanged;
    }
    const auto role = adapter.stringAttribute(element, platform::ax_attribute::role);
    if (!role) {
        return Reason::unreadableRole;
    }
    // A role that cannot be read declines separately from a readable role outside the classifier's
    // editable set.
    if (!HostSurfaceClassifier::editableRoleSet().contains(*role)) {
        return Reason::nonEditableRole;
    }
    const auto focused = adapter.booleanAttribute(element, platform::ax_attribute::focused);
    if (!focused) {
        return Reason::unreadableFocused;
    }
    if (!*focused) {
        return Reason::notFocused;
    }
    // Only an explicit false declines; an unreadable enabled attribute lets the checks go on.
    if (adapter.booleanAttribute(element, platform::ax_attribute::enabled) == false) {
        return Reason::disabled;
    }
    const auto text = adapter.stringAttribute(element, platform::ax_attribute::value);
    if (!text) {
        return Reason::unreadableValue;
    }
    // The out-parameters are filled as the checks go, but the caller uses them only when no reason
    // comes back.
    value = utf16FromUtf8(*text);
    const auto selection = adapter.selectedTextRange(element);
    if (!selection) {
        return Reason::unreadableSelection;
    }
    range = *selection;
    // The selection must end inside the value, which also keeps the substr below in range. With a
    // 5-unit value, location 3 and length 2 passes, while length 3 declines.
    if (range.location + range.length > classicUnits(value)) {
        return Reason::selectionOutOfBounds;
    }
    const auto selected = adapter.stringAttribute(element, platform::ax_attribute::selectedText);
    if (!selected) {
        return Reason::unreadableSelectedText;
    }
    // The slice the range covers must equal the element's own selected text. This proves that
    // value and range describe the same state before the write replaces that slice.
    const auto expectedSelected = std::u16string_view(value).substr(static_cast<std::size_t>(range.location),
                                                                    static_cast<std::size_t>(range.length));
    if (utf16FromUtf8(*selected) != expectedSelected) {
        return Reason::selectionMismatch;
    }
    // The write goes through "AXSelectedText", so that attribute, not the value, has to be
    // settable.
    const auto settable = adapter.isSettable(element, platform::ax_attribute::selectedText);
    if (!settable) {
        return Reason::unreadableSettable;
    }
    if (!*settable) {
        return Reason::selectedTextNotSettable;
    }
    if (!adapter.isStillFocused(target)) {
        return Reason::focusChanged;
    }
    // A null token never cancels. Cancellation is checked last, just before the write.
    if (token && token->isCancelled) {
        return Reason::cancelled;
    }
    return std::nullopt;
}

// Each field stays empty when its read failed.
struct ClassicReadBack {
    std::optional<std::u16string> value;
    std::optional<platform::AXTextRange> range;
};

ClassicReadBack classicReadBack(ChatGPTClassicAXAdapter& adapter, const platform::AXElement& element) {
    ClassicReadBack read;
    if (const auto value = adapter.stringAttribute(element, platform::ax_attribute::value)) {
        read.value = utf16FromUtf8(*value);
    }
    read.range = adapter.selectedTextRange(element);
    return read;
}

// A match needs the exact expected value and a collapsed caret just after the inserted text. For
// "hello" with range {5,0} and text " world", it needs "hello world" with range {11,0}.
bool classicMatches(const ClassicReadBack& read, const std::u16string& expected, std::int64_t caret) {
    return read.value == expected && read.range && read.range->location == caret && read.range->length == 0;
}

concurrency::Task<Transport::Outcome> classicChecksAndWrite(ChatGPTClassicAXAdapter& adapter, std::string text,
                                                            FocusedElementCapture target,
                                                            std::shared_ptr<InjectionCancellationToken> token,
                                                            bool timeoutsSet, std::function<std::int64_t()> elapsedMs) {
    // If either time-out was refused, the route declines before any check or write.
    if (!timeoutsSet) {
        co_return Transport::Declined{Transport::DeclineReason::timeoutConfigurationFailed, elapsedMs()};
    }
    std::u16string value;
    platform::AXTextRange range;
    if (const auto reason = classicChecks(adapter, target, token, value, range)) {
        co_return Transport::Declined{*reason, elapsedMs()};
    }
    // The expected value comes from the pre-write value with the selection replaced. Value "abcd",
    // range {1,2} and text "XYZ" give "aXYZd", caret 4, payload 3 and pre 4.
    const auto inserted = utf16FromUtf8(text);
    auto expected = value;
    expected.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), inserted);
    const auto caret = range.location + classicUnits(inserted);
    const auto payload = classicUnits(inserted);
    const auto pre = classicUnits(value);
    // A refused write is reported as unverified rather than declined, with no post length and 0
    // reads, and the token is not marked as dispatched.
    if (!adapter.setStringAttribute(target.element, platform::ax_attribute::selectedText, text)) {
        co_return Transport::DispatchedUnverified{
            Transport::UnverifiedReason::dispatchFailed, payload, pre, std::nullopt, 0, elapsedMs()};
    }
    // The token is marked after the write succeeds and before the read-back, so it shows a
    // dispatch even when verification then fails.
    if (token) {
        token->deliveryDispatched = true;
    }
    auto read = classicReadBack(adapter, target.element);
    std::int64_t reads = 1;
    // The second read happens only after a miss, so reads is 1 or 2.
    if (!classicMatches(read, expected, caret)) {
        co_await adapter.sleep(kClassicReadBackPause);
        read = classicReadBack(adapter, target.element);
        reads = 2;
    }
    // The post length comes from the last read and is absent when that read had no value.
    const auto post = read.value ? std::optional<std::int64_t>(classicUnits(*read.value)) : std::nullopt;
    if (classicMatches(read, expected, caret)) {
        co_return Transport::Verified{payload, pre, post, reads, elapsedMs()};
    }
    // An unreadable value, or a matching value with an unreadable range, gives nilReadback. A
    // matching value with a wrong caret gives caretMismatch. Anything else gives valueMismatch.
    auto reason = Transport::UnverifiedReason::valueMismatch;
    if (!read.value || (*read.value == expected && !read.range)) {
        reason = Transport::UnverifiedReason::nilReadback;
    } else if (*read.value == expected) {
        reason = Transport::UnverifiedReason::caretMismatch;
    }
    co_return Transport::DispatchedUnverified{reason, payload, pre, post, reads, elapsedMs()};
}

// Starts a route trace with its result label; the branches add their own fields to it.
DiagnosticFields classicTrace(std::string_view result) {
    return {{"classic_ax_result", std::string(result)}};
}

} // namespace

// The snake_case text each decline reason carries into logs, traces and the hold message. A value
// outside the enumerators falls through to "cancelled".
std::string_view rawValue(Transport::DeclineReason reason) {
    using Reason = Transport::DeclineReason;
    switch (reason) {
    case Reason::secureTextField:
        return "secure_text_field";
    case Reason::timeoutConfigurationFailed:
        return "timeout_configuration_failed";
    case Reason::untrustedAccessibility:
        return "untrusted_accessibility";
    case Reason::focusChanged:
        return "focus_changed";
    case Reason::unreadableRole:
        return "unreadable_role";
    case Reason::nonEditableRole:
        return "non_editable_role";
    case Reason::unreadableFocused:
        return "unreadable_focused";
    case Reason::notFocused:
        return "not_focused";
    case Reason::disabled:
        return "disabled";
    case Reason::unreadableValue:
        return "unreadable_value";
    case Reason::unreadableSelection:
        return "unreadable_selection";
    case Reason::selectionOutOfBounds:
        return "selection_out_of_bounds";
    case Reason::unreadableSelectedText:
        return "unreadable_selected_text";
    case Reason::selectionMismatch:
        return "selection_mismatch";
    case Reason::unreadableSettable:
        return "unreadable_settable";
    case Reason::selectedTextNotSettable:
        return "selected_text_not_settable";
    case Reason::cancelled:
        return "cancelled";
    }
    return "cancelled";
}

// The same for unverified reasons; a value outside them falls through to "dispatch_failed".
std::string_view rawValue(Transport::UnverifiedReason reason) {
    switch (reason) {
    case Transport::UnverifiedReason::dispatchFailed:
        return "dispatch_failed";
    case Transport::UnverifiedReason::nilReadback:
        return "nil_readback";
    case Transport::UnverifiedReason::valueMismatch:
        return "value_mismatch";
    case Transport::UnverifiedReason::caretMismatch:
        return "caret_mismatch";
    }
    return "dispatch_failed";
}

bool LiveChatGPTClassicAXAdapter::isProcessTrusted() {
    return accessibility_.isProcessTrusted();
}

// Only AXError::success counts as accepted.
bool LiveChatGPTClassicAXAdapter::setMessagingTimeout(const platform::AXElement& element, float seconds) {
    return accessibility_.setMessagingTimeout(element, seconds) == platform::AXError::success;
}

// With no frontmost application, or another process in front, the target counts as unfocused.
// Otherwise the application's focused UI element must equal the captured element.
bool LiveChatGPTClassicAXAdapter::isStillFocused(const FocusedElementCapture& target) {
    const auto front = workspace_.frontmostApplication();
    if (!front || front->pid != target.processIdentifier) {
        return false;
    }
    const auto focused =
        axElementAttribute({accessibility_, clocks_}, platform::ax_attribute::focusedUIElement, target.application);
    return focused && *focused == target.element;
}

std::optional<std::string> LiveChatGPTClassicAXAdapter::stringAttribute(const platform::AXElement& element,
                                                                        std::string_view attribute) {
    return axStringAttribute({accessibility_, clocks_}, attribute, element);
}

std::optional<bool> LiveChatGPTClassicAXAdapter::booleanAttribute(const platform::AXElement& element,
                                                                  std::string_view attribute) {
    return axBooleanAttribute({accessibility_, clocks_}, attribute, element);
}

std::optional<platform::AXTextRange>
LiveChatGPTClassicAXAdapter::selectedTextRange(const platform::AXElement& element) {
    return axSelectedTextRange({accessibility_, clocks_}, element);
}

// An empty answer from the port becomes none, which the checks report as unreadableSettable.
std::optional<bool> LiveChatGPTClassicAXAdapter::isSettable(const platform::AXElement& element,
                                                            std::string_view attribute) {
    const auto settable = accessibility_.isAttributeSettable(element, attribute);
    return settable ? std::optional<bool>(*settable) : std::nullopt;
}

bool LiveChatGPTClassicAXAdapter::setStringAttribute(const platform::AXElement& element, std::string_view attribute,
                                                     const std::string& value) {
    // Only AXError::success counts as a write.
    return accessibility_.setAttributeValue(element, attribute, value) == platform::AXError::success;
}

concurrency::UptimeInstant LiveChatGPTClassicAXAdapter::now() {
    return clocks_.uptime();
}

concurrency::Task<void> LiveChatGPTClassicAXAdapter::sleep(concurrency::Duration duration) {
    co_await concurrency::sleepForIgnoringCancellation(duration);
}

concurrency::Task<Transport::Outcome> Transport::insert(std::string text, FocusedElementCapture target,
                                                        std::shared_ptr<InjectionCancellationToken> token) {
    // Elapsed time is clamped at zero and divided by 1,000,000. A count of 2,500,000 becomes 2.
    const auto start = adapter_.now();
    auto& adapter = adapter_;
    const auto elapsedMs = [&adapter, start] {
        const auto elapsed = std::max(adapter.now() - start, concurrency::Duration::zero());
        return static_cast<std::int64_t>(elapsed.count() / 1'000'000);
    };
    // A secure field is refused before either time-out is touched, so nothing needs restoring on
    // this path.
    if (target.isSecureTextField()) {
        co_return Declined{DeclineReason::secureTextField, elapsedMs()};
    }
    // Both are always asked, and both are put back on every end from here on.
    const bool applicationTimeout = adapter_.setMessagingTimeout(target.application, kClassicCheckTimeoutSeconds);
    const bool elementTimeout = adapter_.setMessagingTimeout(target.element, kClassicCheckTimeoutSeconds);
    // The checks get one flag: true only when both time-outs were accepted.
    auto outcome = co_await classicChecksAndWrite(adapter_, std::move(text), target, std::move(token),
                                                  applicationTimeout && elementTimeout, elapsedMs);
    // The restore results are discarded, so a failed restore cannot change an outcome already
    // reached.
    static_cast<void>(adapter_.setMessagingTimeout(target.application, 1.0f));
    static_cast<void>(adapter_.setMessagingTimeout(target.element, 1.0f));
    co_return outcome;
}

concurrency::Task<TextInjectionResult> insertViaChatGPTClassicAX(DeliveryRouteEnvironment environment, std::string text,
                                                                 FocusedElementCapture target,
                                                                 RecentInjectionShape shape,
                                                                 std::shared_ptr<InjectionCancellationToken> token) {
    // A payload that is empty after trimming whitespace is skipped before any adapter exists, so
    // no accessibility call is made.
    if (trimmedWhitespace(utf16FromUtf8(text)).empty()) {
        co_return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::skippedEmptyTranscript,
                                      "Nothing to insert — the rendered dictation is empty.",
                                      "ChatGPT Classic AX route refused an empty rendered payload.",
                                      {.verificationTrace = classicTrace("empty_payload")});
    }
    const auto& context = environment.context;
    // Adapter and transport live in this coroutine frame, and the transport holds the adapter by
    // reference, so both stay alive across the co_await below.
    LiveChatGPTClassicAXAdapter adapter(context.accessibility, context.workspace, context.clocks());
    Transport transport(adapter);
    const auto outcome = co_await transport.insert(text, target, token);
    const auto& logger = context.logger;
    if (const auto* declined = std::get_if<Transport::Declined>(&outcome)) {
        const auto reason = std::string(rawValue(declined->reason));
        logger.notice("chatgpt_classic_ax result=declined", {{"reason", reason}, {"elapsed_ms", declined->elapsedMs}});
        auto trace = classicTrace("declined");
        trace.emplace("classic_ax_reason", reason);
        trace.emplace("classic_ax_elapsed_ms", std::to_string(declined->elapsedMs));
        // A secure field is the only decline that blocks instead of holding the text.
        if (declined->reason == Transport::DeclineReason::secureTextField) {
            co_return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::blockedSecureField,
                                          "Refused to inject into a secure text field.",
                                          "ChatGPT Classic AX route blocked an AXSecureTextField role or subrole.",
                                          {.verificationTrace = std::move(trace)});
        }
        // Every other decline hands the text to the environment's hold as deliveryUnavailable. The
        // route's fields are then merged into the hold's trace, or into an empty one when the hold
        // has none.
        auto held = environment.hold(text, "ChatGPT Classic AX insertion declined: " + reason + ".",
                                     ManualHoldReason::deliveryUnavailable, true, false);
        auto heldTrace = held.verificationTrace.value_or(DiagnosticFields{});
        TextInjectionService::mergeDiagnosticFields(heldTrace, trace);
        held.verificationTrace = std::move(heldTrace);
        co_return held;
    }
    if (const auto* verified = std::get_if<Transport::Verified>(&outcome)) {
        logger.notice("chatgpt_classic_ax result=verified", {{"payload_utf16", verified->payloadUTF16},
                                                             {"pre_utf16", verified->preUTF16},
                                                             {"post_utf16", verified->postUTF16.value_or(-1)},
                                                             {"reads", verified->reads},
                                                             {"elapsed_ms", verified->elapsedMs}});
        // Success is recorded, with wall-clock time, only when the target has a bundle identifier.
        if (target.bundleIdentifier) {
            environment.service.recordSuccessfulInjection(target, shape, context.clocks().wallNow());
        }
        auto trace = classicTrace("verified");
        trace.emplace("classic_ax_payload_utf16", std::to_string(verified->payloadUTF16));
        trace.emplace("classic_ax_pre_utf16", std::to_string(verified->preUTF16));
        trace.emplace("classic_ax_post_utf16", classicNumber(verified->postUTF16));
        trace.emplace("classic_ax_reads", std::to_string(verified->reads));
        trace.emplace("classic_ax_elapsed_ms", std::to_string(verified->elapsedMs));
        co_return TextInjectionResult(
            TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected,
            "Inserted transcript into ChatGPT Classic with Accessibility.",
            "AXSelectedText insertion verified without clipboard access.",
            {.deliveryVerification = TextDeliveryVerification::verified, .verificationTrace = std::move(trace)});
    }
    // Declined and Verified have returned above, so the variant must hold DispatchedUnverified
    // here and std::get cannot throw.
    const auto& unverified = std::get<Transport::DispatchedUnverified>(outcome);
    const auto reason = std::string(rawValue(unverified.reason));
    logger.notice("chatgpt_classic_ax result=dispatched_unverified", {{"reason", reason},
                                                                      {"payload_utf16", unverified.payloadUTF16},
                                                                      {"pre_utf16", unverified.preUTF16},
                                                                      {"post_utf16", unverified.postUTF16.value_or(-1)},
                                                                      {"reads", unverified.reads},
                                                                      {"elapsed_ms", unverified.elapsedMs}});
    auto trace = classicTrace("dispatched_unverified");
    trace.emplace("classic_ax_reason", reason);
    trace.emplace("classic_ax_payload_utf16", std::to_string(unverified.payloadUTF16));
    trace.emplace("classic_ax_pre_utf16", std::to_string(unverified.preUTF16));
    trace.emplace("classic_ax_post_utf16", classicNumber(unverified.postUTF16));
    trace.emplace("classic_ax_reads", std::to_string(unverified.reads));
    trace.emplace("classic_ax_elapsed_ms", std::to_string(unverified.elapsedMs));
    // The write may already have gone out, so the result is marked copy-only for manual recovery
    // and its detail says the clipboard fallback is suppressed.
    co_return TextInjectionResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::dispatchedUnverified,
                                  "ChatGPT Classic Accessibility insertion was dispatched but could not be verified.",
                                  "Terminal AXSelectedText result: " + reason + "; clipboard fallback suppressed.",
                                  {.deliveryVerification = TextDeliveryVerification::dispatchedUnverified,
                                   .verificationTrace = std::move(trace),
                                   .copyOnlyManualRecovery = true});
}

} // namespace orvane
