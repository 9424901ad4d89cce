/*
 * Confirms a paste by reading the target field back through accessibility and comparing it with a
 * snapshot taken before the paste. verifyPasteLanded settles the cases that need no reading first,
 * then runs one ReadBackAttempt per try and sleeps between tries. Every attempt shares a
 * ReadBackLoop that remembers what earlier tries saw. The first attempt with proof ends the loop
 * as verified; otherwise the loop's record picks the failure reason and the diagnostics. Lengths
 * are counted in UTF-16 units throughout.
 */
#include "orvane/injection/routes/PasteReadBackVerification.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/GraphemeText.h"

namespace orvane {
namespace {

using Outcome = PasteVerificationOutcome;

std::string verifyBool(bool value) {
    return value ? "true" : "false";
}

// Counts UTF-16 code units so text lengths compare with the counts and caret locations read back:
// "é" is 2 UTF-8 bytes but 1 unit, and a 4-byte emoji is 2 units.
std::int64_t verifyUnits(const std::string& text) {
    return static_cast<std::int64_t>(utf16FromUtf8(text).size());
}

// A negative location or the not-found sentinel cannot take part in caret arithmetic.
bool verifyLocationUsable(std::int64_t location) {
    return location >= 0 && location != kAXNotFoundLocation;
}

// What the attempts have seen so far.
struct ReadBackLoop {
    bool everReadable = false;
    bool everContainedText = false;
    bool elementValidAllAttempts = true;
    // -1 means no attempt read a value or a count, and the final diagnostics leave them out then.
    std::int64_t lastValueLength = -1;
    std::int64_t lastCharacterCount = -1;
};

// What the last attempt could read.
enum class AttemptRead { value, selection, nothing };

// One attempt; the verified answer with its fields, or none.
class ReadBackAttempt {
public:
    // Holds references only, so every argument must outlive the object; verifyPasteLanded keeps
    // them in its coroutine frame. Both lengths are computed once, and an absent prior value
    // counts as length 0.
    ReadBackAttempt(const AXReadContext& context, const platform::AXElement& element, const std::string& text,
                    const AccessibilityTextSnapshot& before, ReadBackLoop& loop)
        : context_(context), element_(element), text_(text), inserted_(verifyUnits(text)),
          preLength_(before.currentValue ? verifyUnits(*before.currentValue) : 0), before_(before), loop_(loop) {}

    // Tries the proofs in a fixed order: character count, then value, then caret alone when no
    // value is readable. An element that stops answering its role is recorded but does not end the
    // attempt. `read` becomes value only when a value was read, and otherwise selection or
    // nothing.
    std::optional<DiagnosticFields> run(int attempt, AttemptRead& read) {
        if (!timedAXCopyAttributeValue(context_, element_, platform::ax_attribute::role)) {
            loop_.elementValidAllAttempts = false;
        }
        if (auto proof = characterCountGrowth(attempt)) {
            return proof;
        }
        if (const auto value = axStringAttribute(context_, platform::ax_attribute::value, element_)) {
            read = AttemptRead::value;
            return valueGrowth(attempt, *value);
        }
        if (caretAdvanced()) {
            return verified("range_advance_no_value", attempt);
        }
        read = axSelectedTextRange(context_, element_) ? AttemptRead::selection : AttemptRead::nothing;
        if (read == AttemptRead::selection) {
            loop_.everReadable = true;
        }
        return std::nullopt;
    }

private:
    DiagnosticFields verified(std::string_view reason, int attempt) const {
        return {{"verify_verdict", "verified"},
                {"verify_reason", std::string(reason)},
                {"verify_retry_count", std::to_string(attempt)}};
    }

    std::optional<DiagnosticFields> characterCountGrowth(int attempt) {
        if (!before_.numberOfCharacters) {
            return std::nullopt;
        }
        const auto count = axIntegerAttribute(context_, platform::ax_attribute::numberOfCharacters, element_);
        if (!count) {
            return std::nullopt;
        }
        // Example: 10 characters before and 3 inserted need at least 13 now. A smaller count is
        // kept for the failure diagnostics.
        if (*count >= *before_.numberOfCharacters + inserted_) {
            auto fields = verified("num_chars_growth", attempt);
            fields["verify_num_chars_pre"] = std::to_string(*before_.numberOfCharacters);
            fields["verify_num_chars_cur"] = std::to_string(*count);
            return fields;
        }
        loop_.lastCharacterCount = *count;
        return std::nullopt;
    }

    std::optional<DiagnosticFields> valueGrowth(int attempt, const std::string& value) {
        const auto length = verifyUnits(value);
        // Containment counts only if the prior value lacked the text, so a field that already held
        // the same words does not pass by this rule.
        const bool contains = value.find(text_) != std::string::npos;
        const bool containedBefore = before_.currentValue && before_.currentValue->find(text_) != std::string::npos;
        const auto withLength = [&](DiagnosticFields fields, bool delta) {
            fields["verify_current_len"] = std::to_string(length);
            if (delta) {
                fields["verify_len_delta"] = std::to_string(length - preLength_);
            }
            return fields;
        };
        if (contains && !containedBefore) {
            return withLength(verified("contains_match", attempt), true);
        }
        // Example: a prior value of 5 units and 3 inserted need a length of at least 8.
        if (length >= preLength_ + inserted_) {
            return withLength(verified("length_growth", attempt), true);
        }
        // A readable value that did not grow can still pass by caret movement, which is reported
        // without a length delta.
        if (caretAdvanced()) {
            return withLength(verified("range_advance", attempt), false);
        }
        // Only a failed attempt gets here, and it records what it saw for the final reason and
        // fields.
        loop_.everContainedText = loop_.everContainedText || contains;
        loop_.everReadable = true;
        loop_.lastValueLength = length;
        return std::nullopt;
    }

    // The caret moved on by at least the text's length since the snapshot.
    bool caretAdvanced() const {
        const auto now = axSelectedTextRange(context_, element_);
        const auto& then = before_.selectedRange;
        // Example: with the caret at 4 before and 3 units inserted, it must now be at 7 or beyond.
        // A missing or unusable location on either side fails.
        return now && then && verifyLocationUsable(then->location) && verifyLocationUsable(now->location) &&
               now->location - then->location >= inserted_;
    }

    const AXReadContext& context_;
    const platform::AXElement& element_;
    const std::string& text_;
    const std::int64_t inserted_;
    const std::int64_t preLength_;
    const AccessibilityTextSnapshot& before_;
    ReadBackLoop& loop_;
};

// Any other reason, including ax_value_did_not_grow, gets the value message.
std::string_view failureMessage(std::string_view reason) {
    if (reason == "range_did_not_advance") {
        return "selected range did not advance by the inserted length";
    }
    if (reason == "ax_silent_no_value_no_range") {
        return "AX exposed neither value nor selection after paste";
    }
    return "AX value did not grow by the inserted length";
}

} // namespace

concurrency::Task<PasteVerification> verifyPasteLanded(AXReadContext context, std::string insertedText,
                                                       platform::AXElement element, AccessibilityTextSnapshot before,
                                                       bool treatAsInconclusive, bool strict) {
    PasteVerification result;
    auto& fields = result.fields;
    fields["verify_treat_as_inconclusive"] = verifyBool(treatAsInconclusive);
    fields["verify_inserted_len"] = std::to_string(verifyUnits(insertedText));
    const auto preLength = before.currentValue ? verifyUnits(*before.currentValue) : 0;
    fields["verify_pre_len"] = std::to_string(preLength);
    // Records the verdict and reason, sets the outcome and returns a copy of the result for
    // co_return.
    const auto decide = [&](Outcome outcome, std::string_view verdict, std::string_view reason) {
        fields["verify_verdict"] = std::string(verdict);
        fields["verify_reason"] = std::string(reason);
        result.outcome = std::move(outcome);
        return result;
    };
    // Checked before trust, so an inconclusive request never reports missing permission.
    if (treatAsInconclusive) {
        co_return decide(Outcome::inconclusive(), "inconclusive", "treat_as_inconclusive");
    }
    if (!context.accessibility.isProcessTrusted()) {
        co_return decide(Outcome::failed("Accessibility not granted; post-paste verification is unavailable"), "failed",
                         "ax_not_granted");
    }
    // Only this early element check depends on `strict`; during the attempts an invalid element is
    // only recorded.
    if (!timedAXCopyAttributeValue(context, element, platform::ax_attribute::role)) {
        if (strict) {
            co_return decide(
                Outcome::failed("Target element became invalid before strict read-back could confirm the paste"),
                "failed", "element_invalid_strict");
        }
        co_return decide(Outcome::inconclusive(), "inconclusive", "element_invalid");
    }

    ReadBackLoop loop;
    ReadBackAttempt attempt(context, element, insertedText, before, loop);
    AttemptRead lastRead = AttemptRead::nothing;
    // Runs one attempt more than there are waits: indexes 0 to 4 make five attempts, with a wait
    // after each one but the last, 1020 ms in all at most.
    for (int index = 0; index <= static_cast<int>(kPasteVerificationWaitsMs.size()); ++index) {
        // Reset on every attempt, so after the loop it tells what the last attempt read.
        lastRead = AttemptRead::nothing;
        if (auto proof = attempt.run(index, lastRead)) {
            // The proof already carries its verdict, reason and retry count, so decide is not used
            // here.
            for (auto& [key, value] : *proof) {
                fields[key] = std::move(value);
            }
            result.outcome = Outcome::verified();
            co_return result;
        }
        if (index < static_cast<int>(kPasteVerificationWaitsMs.size())) {
            co_await concurrency::sleepForIgnoringCancellation(
                std::chrono::milliseconds(kPasteVerificationWaitsMs[static_cast<std::size_t>(index)]));
        }
    }

    std::string_view reason = "ax_silent_no_value_no_range";
    // If the last attempt read a value, or it read nothing but an earlier attempt was readable,
    // the field answered but did not grow. If the last read was a selection, the caret did not
    // move. Otherwise accessibility stayed silent.
    if (lastRead == AttemptRead::value || (lastRead == AttemptRead::nothing && loop.everReadable)) {
        reason = "ax_value_did_not_grow";
    } else if (lastRead == AttemptRead::selection) {
        reason = "range_did_not_advance";
    }
    fields["verify_ever_readable"] = verifyBool(lastRead != AttemptRead::nothing || loop.everReadable);
    fields["verify_ever_contained_text"] = verifyBool(loop.everContainedText);
    fields["verify_element_valid_all_attempts"] = verifyBool(loop.elementValidAllAttempts);
    // Reaching here means every attempt ran, so this is the last index.
    fields["verify_retry_count"] = "4";
    if (loop.lastValueLength >= 0) {
        fields["verify_current_len"] = std::to_string(loop.lastValueLength);
        fields["verify_len_delta"] = std::to_string(loop.lastValueLength - preLength);
    }
    if (before.numberOfCharacters && loop.lastCharacterCount >= 0) {
        fields["verify_num_chars_pre"] = std::to_string(*before.numberOfCharacters);
        fields["verify_num_chars_cur"] = std::to_string(loop.lastCharacterCount);
    }
    co_return decide(Outcome::failed(std::string(failureMessage(reason))), "failed", reason);
}

} // namespace orvane
