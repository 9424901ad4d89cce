/*
 * Checks the read-back that decides whether pasted text landed in a text field, using an editor on
 * a simulated desktop. Each test sets the field and a pre-paste snapshot, runs `verifyPasteLanded`
 * to completion on virtual time, and checks the outcome together with the trace fields it records.
 * The tests cover the gates that settle early, the proofs that verify on the first read, a late
 * landing found after growing retry waits, and the failures reported after the last attempt.
 */
#include "orvane/injection/routes/PasteReadBackVerification.h"
#include "DeliveryTestSupport.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using VerificationKind = PasteVerificationOutcome::Kind;

class PasteReadBackVerificationTest : public testsupport::DeliveryTestBase {
protected:
    // Points into the desktop's fixture; it is replaced each time SetUp runs.
    platform::sim::SimAXNode* field = nullptr;
    // What the verifier compares against. Cases change it after SetUp to drop or raise the prior
    // state.
    AccessibilityTextSnapshot before;

    // A fresh editor holding "Hello" with the caret at its end, and the snapshot of it.
    void SetUp() override {
        field = &fixtures::nativeTextEditor(desktop, "Hello").field;
        field->setSelection({5, 0});
        before = {};
        before.currentValue = "Hello";
        before.selectedRange = platform::AXTextRange{5, 0};
    }
    // The inconclusive flag makes the gates answer inconclusive. The strict flag turns an invalid
    // element into a failure.
    PasteVerification verify(std::string text, bool inconclusive = false, bool strict = false) {
        return run(verifyPasteLanded(context.readContext(), std::move(text), desktop.accessibility().element(*field),
                                     before, inconclusive, strict));
    }
    // Returns nullopt when the verifier did not record the key.
    static std::optional<std::string> traced(const PasteVerification& v, std::string_view key) {
        const auto found = v.fields.find(key);
        return found == v.fields.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

TEST_F(PasteReadBackVerificationTest, TheGatesComeBeforeAnyAttempt) {
    desktop.permissions().setAccessibilityTrusted(false);
    desktop.callLog().clear();
    // The request for an inconclusive answer is checked before the permission, and with no AX read
    // made. The trace still records the lengths: six for " world" and five for "Hello".
    auto v = verify(" world", true);
    EXPECT_EQ(v.outcome.kind, VerificationKind::inconclusive);
    EXPECT_EQ(desktop.callLog().count("ax.read"), 0u);
    EXPECT_EQ(traced(v, "verify_reason"), "treat_as_inconclusive");
    EXPECT_EQ(traced(v, "verify_treat_as_inconclusive"), "true");
    EXPECT_EQ(traced(v, "verify_inserted_len"), "6");
    EXPECT_EQ(traced(v, "verify_pre_len"), "5");

    for (const bool strict : {false, true}) {
        // Without that request, missing permission fails whether or not strict is set.
        v = verify(" world", false, strict);
        EXPECT_EQ(v.outcome, PasteVerificationOutcome::failed(
                                 "Accessibility not granted; post-paste verification is unavailable"));
        EXPECT_EQ(traced(v, "verify_reason"), "ax_not_granted");
    }
    desktop.permissions().setAccessibilityTrusted(true);

    // The element is destroyed, but permission is granted again first, so the element-validity
    // gate is the one reached.
    field->destroy();
    v = verify(" world", false, false);
    EXPECT_EQ(v.outcome.kind, VerificationKind::inconclusive);
    EXPECT_EQ(traced(v, "verify_reason"), "element_invalid");
    v = verify(" world", false, true);
    EXPECT_EQ(v.outcome, PasteVerificationOutcome::failed(
                             "Target element became invalid before strict read-back could confirm the paste"));
    EXPECT_EQ(traced(v, "verify_verdict"), "failed");
    EXPECT_EQ(traced(v, "verify_reason"), "element_invalid_strict");
}

TEST_F(PasteReadBackVerificationTest, EachProofVerifies) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"count grew, value unreadable",
         [&] {
             // The recorded count is 5, and the value is set to eleven characters while AXValue
             // reads fail, so only the count can show growth.
             before.numberOfCharacters = 5;
             field->setValue("Hello world");
             field->failAttribute("AXValue", platform::AXError::cannotComplete);
         },
         " world", "num_chars_growth"},
        {"contains the text",
         [&] {
             // No prior value is recorded, so finding " world" in the current value is enough.
             before.currentValue.reset();
             field->setValue("xy world");
         },
         " world", "contains_match"},
        {"the same word again grows the value",
         [&] {
             // The prior value already held " world", so containment proves nothing. Growth from
             // 11 to 17, which is the inserted six, proves it instead.
             before.currentValue = "Hello world";
             field->setValue("Hello world world");
         },
         " world", "length_growth"},
        {"the caret moved by the text",
         [&] {
             // The value lacks the full text, but the caret moved from 5 to 11, which equals the
             // inserted length.
             field->setValue("Hello worl");
             field->setSelection({11, 0});
         },
         " world", "range_advance"},
        {"the caret moved and no value reads",
         [&] {
             field->setSelection({11, 0});
             field->failAttribute("AXValue", platform::AXError::cannotComplete);
         },
         " world", "range_advance_no_value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again for each case, so each one starts on a fresh editor and snapshot.
        SetUp();
        c.arrange();
        const auto start = time.now();
        const auto v = verify(c.text);
        EXPECT_EQ(v.outcome, PasteVerificationOutcome::verified());
        EXPECT_EQ(traced(v, "verify_verdict"), "verified");
        EXPECT_EQ(traced(v, "verify_reason"), c.reason);
        EXPECT_EQ(traced(v, "verify_retry_count"), "0");
        // Every proof settles on the first read, with no retry waits.
        EXPECT_LT(time.now() - start, 10ms);
    }
}

TEST_F(PasteReadBackVerificationTest, ALateLandingIsSeenAfterTheGrowingWaits) {
    // The text lands 500ms in, so earlier attempts see nothing and the third retry sees it.
    desktop.at(500ms, [&] { field->setValue("Hello world").setSelection({11, 0}); });
    const auto start = time.now();
    const auto v = verify(" world");
    EXPECT_EQ(v.outcome.kind, VerificationKind::verified);
    EXPECT_EQ(traced(v, "verify_retry_count"), "3");
    EXPECT_EQ(traced(v, "verify_current_len"), "11");
    // 11 read against the recorded 5 gives a delta of 6.
    EXPECT_EQ(traced(v, "verify_len_delta"), "6");
    // The growing waits put the third retry between 620ms and 700ms.
    EXPECT_GE(time.now() - start, 620ms);
    EXPECT_LT(time.now() - start, 700ms);
}

TEST_F(PasteReadBackVerificationTest, FailuresAfterTheLastAttemptSayWhatWasSeen) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string reason;
        std::string message;
        std::string everReadable;
        bool hasLength;
    };
    const std::vector<Case> cases = {
        {"value never grew", [] {}, "ax_value_did_not_grow", "AX value did not grow by the inserted length", "true",
         true},
        {"silent in the last attempt",
         [&] {
             // Reads fail only from 800ms on. The reason still comes from the values seen earlier,
             // and ever-readable stays true.
             desktop.at(800ms, [&] {
                 field->failAttribute("AXValue", platform::AXError::cannotComplete);
                 field->failAttribute("AXSelectedTextRange", platform::AXError::cannotComplete);
             });
         },
         "ax_value_did_not_grow", "AX value did not grow by the inserted length", "true", true},
        {"never readable",
         [&] {
             // Neither value nor range ever reads, so the reason is the silent one, ever-readable
             // is false and no current length is traced.
             field->failAttribute("AXValue", platform::AXError::noValue);
             field->failAttribute("AXSelectedTextRange", platform::AXError::noValue);
         },
         "ax_silent_no_value_no_range", "AX exposed neither value nor selection after paste", "false", false},
        {"caret moved too little",
         [&] {
             field->failAttribute("AXValue", platform::AXError::noValue);
             // The caret moved 3 places against the 6 inserted, and no value reads, so there is no
             // current length.
             field->setSelection({8, 0});
         },
         "range_did_not_advance", "selected range did not advance by the inserted length", "true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        const auto start = time.now();
        const auto v = verify(" world");
        EXPECT_EQ(v.outcome, PasteVerificationOutcome::failed(c.message));
        // All four retries run before failing, taking between 1020ms and 1100ms in all.
        EXPECT_EQ(time.now() - start >= 1020ms && time.now() - start < 1100ms, true);
        EXPECT_EQ(traced(v, "verify_reason"), c.reason);
        EXPECT_EQ(traced(v, "verify_retry_count"), "4");
        EXPECT_EQ(traced(v, "verify_ever_readable"), c.everReadable);
        EXPECT_EQ(traced(v, "verify_ever_contained_text"), "false");
        EXPECT_EQ(traced(v, "verify_element_valid_all_attempts"), "true");
        EXPECT_EQ(traced(v, "verify_current_len").has_value(), c.hasLength);
    }
}

TEST_F(PasteReadBackVerificationTest, ALaterUnreadableRoleOnlyMarksTheElement) {
    // The recorded count and value already hold " world", so neither growth nor containment can
    // prove a landing.
    before.numberOfCharacters = 11;
    // Role reads fail from 50ms. This only marks the element as not valid on every attempt; the
    // outcome is still a failure, not inconclusive.
    desktop.at(50ms, [&] { field->failAttribute("AXRole", platform::AXError::cannotComplete); });
    field->setValue("Hello world").setSelection({5, 0});
    before.currentValue = "Hello world";
    const auto v = verify(" world");
    EXPECT_EQ(v.outcome.kind, VerificationKind::failed);
    EXPECT_EQ(traced(v, "verify_element_valid_all_attempts"), "false");
    EXPECT_EQ(traced(v, "verify_ever_contained_text"), "true");
    EXPECT_EQ(traced(v, "verify_num_chars_pre"), "11");
    EXPECT_EQ(traced(v, "verify_num_chars_cur"), "11");
    EXPECT_EQ(traced(v, "verify_current_len"), "11");
    // Eleven characters before and after gives no growth.
    EXPECT_EQ(traced(v, "verify_len_delta"), "0");
}

} // namespace
} // namespace orvane
