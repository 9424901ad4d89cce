/*
 * Table-driven tests pin down how TransportSafetyGate turns gathered evidence about a focused
 * field into a verdict and a telemetry label, and which verdicts still let a paste go ahead. Each
 * case in the first table changes one fact from a baseline of a text-shaped field under a web area
 * in a browser, so the expected verdict shows which rule fires first. The remaining tests cover
 * the helpers behind the secure-field rule: phrase and whole-word matching over Unicode text. The
 * last test shows that a blind paste is refused only when a browser's field is secure, while other
 * applications need an allowing verdict, a not-applicable verdict or no verdict at all.
 */
#include "orvane/injection/targeting/TransportSafetyGate.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Verdict = TransportSafetyGate::Verdict;
using Deny = Verdict::DenyReason;
using Abstain = Verdict::AbstainReason;
using Ancestry = TransportSafetyGate::AncestryOutcome;
using Inconclusive = Ancestry::InconclusiveReason;

// The braces follow Evidence's own member order (browser, text-shaped, ancestry, denied, secure),
// which differs from the parameter order. The defaults describe a text-shaped field in a browser
// that is neither denied nor secure, so each case states only what it changes.
TransportSafetyGate::Evidence gateEvidence(Ancestry ancestry, bool textShaped = true, bool denied = false,
                                           bool secure = false, bool chromium = true) {
    return {chromium, textShaped, ancestry, denied, secure};
}

// The rows run in precedence order. A non-browser is not applicable even when its field is secure
// and denied. A secure field is denied before the denied flag is weighed. An inconclusive ancestry
// walk abstains before an outside-the-page result is denied. Only a text-shaped field under a web
// area is allowed.
TEST(TransportSafetyGate, DecidesByTheFirstMatchingRule) {
    const struct {
        const char* name;
        TransportSafetyGate::Evidence evidence;
        Verdict verdict;
        const char* label;
    } cases[] = {
        {"not a Chromium browser", gateEvidence(Ancestry::underWebArea(), true, true, true, false),
         Verdict::notApplicable(), "not_applicable"},
        {"secure field before chrome", gateEvidence(Ancestry::underWebArea(), true, true, true),
         Verdict::deny(Deny::secureWebField), "deny_secure_web_field"},
        {"address bar under a web area", gateEvidence(Ancestry::underWebArea(), true, true),
         Verdict::deny(Deny::browserChromeControl), "deny_browser_chrome"},
        {"walk ran out of time", gateEvidence(Ancestry::inconclusive(Inconclusive::deadline)),
         Verdict::abstain(Abstain::ancestryDeadline), "abstain_deadline"},
        {"no parent before a root", gateEvidence(Ancestry::inconclusive(Inconclusive::nilParentBeforeRoot)),
         Verdict::abstain(Abstain::ancestryNilParent), "abstain_nil_parent"},
        {"accessibility error", gateEvidence(Ancestry::inconclusive(Inconclusive::axError)),
         Verdict::abstain(Abstain::ancestryAXError), "abstain_ax_error"},
        {"browser chrome outside the page", gateEvidence(Ancestry::reachedRootOutsideWebArea()),
         Verdict::deny(Deny::notUnderWebArea), "deny_not_under_webarea"},
        {"page field", gateEvidence(Ancestry::underWebArea()), Verdict::allow(), "allow"},
        {"web area itself", gateEvidence(Ancestry::underWebArea(), false), Verdict::abstain(Abstain::notTextShaped),
         "abstain_not_text_shaped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row checks both the verdict and its label, so renaming a label or reordering a rule
        // fails the row that names it.
        const auto verdict = TransportSafetyGate::evaluate(c.evidence);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(verdict.label(), c.label);
    }
}

// Phrases match anywhere in the text, but short tokens such as "pin" only match as whole words.
// That is why "spinner", "pinned" and "pin2" stay false while "(pin)" and "otp-input" are true.
// Empty text is never secure.
TEST(TransportSafetyGate, RecognisesSecureFieldPhrasesAnywhereAndTokensAsWholeWords) {
    const struct {
        const char* text;
        bool secure;
    } cases[] = {
        {"enter your password", true}, {"one-time code", true}, {"введите пароль", true}, {"2fa", true},
        {"your pin code", true},       {"pin", true},           {"(pin)", true},          {"spinner", false},
        {"pinned messages", false},    {"pin2", false},         {"ваш код", true},        {"кодекс", false},
        {"otp-input", true},           {"secretary", false},    {"search", false},        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TransportSafetyGate::looksLikeSecureWebField(c.text), c.secure);
    }
}

TEST(TransportSafetyGate, FindsAWholeWordAfterAnOccurrenceInsideAnotherWord) {
    // An occurrence inside "spin" does not end the search. The later standalone "pin" is still
    // found.
    EXPECT_TRUE(containsWholeWord("spin pin", "pin"));
    EXPECT_TRUE(containsWholeWord("pinpin pin", "pin"));
    // Both copies in "pinpin" touch a letter, so neither is a whole word.
    EXPECT_FALSE(containsWholeWord("pinpin", "pin"));
    EXPECT_FALSE(containsWholeWord("épin", "pin")); // a letter of another script counts as a letter
    EXPECT_FALSE(containsWholeWord("pin٣", "pin")); // so does a digit of another script
    // An emoji is neither letter nor digit, so it counts as a word boundary.
    EXPECT_TRUE(containsWholeWord("👍pin", "pin"));
    // An empty word never matches, even inside non-empty text.
    EXPECT_FALSE(containsWholeWord("anything", ""));
}

TEST(TransportSafetyGate, PermitsBlindPastesInBrowsersUnlessTheFieldIsSecure) {
    const std::optional<std::string> chrome = "com.google.Chrome";
    const std::optional<std::string> other = "com.example.app";
    // For the browser bundle identifier, an abstaining verdict, a non-secure denial or a missing
    // verdict still permits the paste.
    EXPECT_TRUE(transportVerdictPermitsPaste(Verdict::abstain(Abstain::ancestryDeadline), chrome));
    EXPECT_TRUE(transportVerdictPermitsPaste(Verdict::deny(Deny::browserChromeControl), chrome));
    EXPECT_TRUE(transportVerdictPermitsPaste(std::nullopt, chrome));
    // Only the secure-field denial refuses a paste in the browser.
    EXPECT_FALSE(transportVerdictPermitsPaste(Verdict::deny(Deny::secureWebField), chrome));

    // Outside the browser, abstaining and denying verdicts refuse the paste, and so does a missing
    // bundle identifier. Allowing, not-applicable and missing verdicts still permit it.
    EXPECT_FALSE(transportVerdictPermitsPaste(Verdict::abstain(Abstain::ancestryDeadline), other));
    EXPECT_FALSE(transportVerdictPermitsPaste(Verdict::deny(Deny::notUnderWebArea), std::nullopt));
    EXPECT_TRUE(transportVerdictPermitsPaste(Verdict::allow(), other));
    EXPECT_TRUE(transportVerdictPermitsPaste(Verdict::notApplicable(), other));
    EXPECT_TRUE(transportVerdictPermitsPaste(std::nullopt, std::nullopt));
}

} // namespace
} // namespace orvane
