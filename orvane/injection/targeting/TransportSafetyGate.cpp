/*
 * Implements the gate's verdict types, its ordered evaluation of collected evidence, the
 * secure-field text test and the flag reads that pick its mode. `evaluate` checks one `Evidence`
 * in a fixed order and returns the first verdict that applies. `looksLikeSecureWebField` matches
 * long phrases as substrings but short tokens only through `containsWholeWord`, so a token inside
 * a longer word does not count. `transportVerdictPermitsPaste` then turns a verdict, together with
 * the host's bundle identifier, into a yes or no for the paste.
 */
#include "orvane/injection/targeting/TransportSafetyGate.h"

#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/InjectionFlags.h"

#include <array>

namespace orvane {
namespace {

using Verdict = TransportSafetyGate::Verdict;
using Ancestry = TransportSafetyGate::AncestryOutcome;

// Matched as plain substrings by a case-sensitive `find`, so entries must stay lower-case to meet
// the lower-cased input. A phrase also hits longer text, so "password" matches "new passwords".
constexpr std::array<std::string_view, 11> kSecureFieldPhrases = {
    "password",          "passcode", "passwd", "passphrase", "one-time", "security code",
    "verification code", "2fa",      "mfa",    "totp",       "пароль"};
// Matched only as whole words, because as substrings they would also hit ordinary words: "pin"
// sits inside "spinner".
constexpr std::array<std::string_view, 7> kSecureFieldTokens = {"pwd", "cvv", "cvc", "otp", "pin", "secret", "код"};

// Takes one grapheme as UTF-16 units; anything that is neither a letter nor a number, such as a
// space or colon, counts as a word boundary.
bool isLetterOrNumber(std::u16string_view character) {
    return isLetterCharacter(character) || isNumberCharacter(character);
}

} // namespace

// `deny_` keeps a fixed default for the other kinds, so it is exposed only when the kind is deny.
std::optional<Verdict::DenyReason> Verdict::denyReason() const {
    return kind_ == Kind::deny ? std::optional(deny_) : std::nullopt;
}

std::optional<Verdict::AbstainReason> Verdict::abstainReason() const {
    return kind_ == Kind::abstain ? std::optional(abstain_) : std::nullopt;
}

// The string is what the run logs as "verdict"; each kind and reason maps to its own string.
std::string_view Verdict::label() const {
    switch (kind_) {
    case Kind::allow:
        return "allow";
    case Kind::notApplicable:
        return "not_applicable";
    case Kind::deny:
        switch (deny_) {
        case DenyReason::secureWebField:
            return "deny_secure_web_field";
        case DenyReason::browserChromeControl:
            return "deny_browser_chrome";
        case DenyReason::notUnderWebArea:
            return "deny_not_under_webarea";
        }
        break;
    case Kind::abstain:
        switch (abstain_) {
        case AbstainReason::ancestryDeadline:
            return "abstain_deadline";
        case AbstainReason::ancestryNilParent:
            return "abstain_nil_parent";
        case AbstainReason::ancestryAXError:
            return "abstain_ax_error";
        case AbstainReason::notTextShaped:
            return "abstain_not_text_shaped";
        }
        break;
    }
    // Reached only when an enum holds a value outside its named cases.
    return "not_applicable";
}

std::optional<Ancestry::InconclusiveReason> Ancestry::inconclusiveReason() const {
    return kind_ == Kind::inconclusive ? std::optional(reason_) : std::nullopt;
}

Verdict TransportSafetyGate::evaluate(const Evidence& evidence) {
    if (!evidence.isChromiumHost) {
        return Verdict::notApplicable();
    }
    // Checked before ancestry, so a password field in the page is denied even when the walk up its
    // parents was inconclusive.
    if (evidence.looksLikeSecureWebField) {
        return Verdict::deny(Verdict::DenyReason::secureWebField);
    }
    if (evidence.deniedRoleHit) {
        return Verdict::deny(Verdict::DenyReason::browserChromeControl);
    }
    switch (evidence.ancestry.kind()) {
    case Ancestry::Kind::inconclusive:
        // `inconclusiveReason` holds a value whenever the kind is inconclusive, which this case
        // guarantees.
        switch (*evidence.ancestry.inconclusiveReason()) {
        case Ancestry::InconclusiveReason::deadline:
            return Verdict::abstain(Verdict::AbstainReason::ancestryDeadline);
        case Ancestry::InconclusiveReason::nilParentBeforeRoot:
            return Verdict::abstain(Verdict::AbstainReason::ancestryNilParent);
        case Ancestry::InconclusiveReason::axError:
            return Verdict::abstain(Verdict::AbstainReason::ancestryAXError);
        }
        break;
    case Ancestry::Kind::reachedRootOutsideWebArea:
        return Verdict::deny(Verdict::DenyReason::notUnderWebArea);
    case Ancestry::Kind::underWebArea:
        break;
    }
    // Example: ancestry under the web area but a focused element that is not text-shaped gives
    // abstain, "abstain_not_text_shaped".
    return evidence.focusedIsTextShaped ? Verdict::allow() : Verdict::abstain(Verdict::AbstainReason::notTextShaped);
}

// Trace: "enter pwd:" matches no phrase, then "pwd" is bounded by a space and ':' and returns
// true. "spinner" finds "pin" after 's', a letter, so it is not bounded and returns false.
bool TransportSafetyGate::looksLikeSecureWebField(std::string_view lowercasedText) {
    for (const auto phrase : kSecureFieldPhrases) {
        if (lowercasedText.find(phrase) != std::string_view::npos) {
            return true;
        }
    }
    for (const auto token : kSecureFieldTokens) {
        if (containsWholeWord(lowercasedText, token)) {
            return true;
        }
    }
    return false;
}

// Enforce alone also counts as enabled, even with the shadow flag off.
bool TransportSafetyGate::isShadowOrEnforceEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::transportSafetyGateShadow) || isEnforced(defaults);
}

bool TransportSafetyGate::isEnforced(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, injection_flag_key::transportSafetyGateEnforce);
}

std::string_view TransportSafetyGate::modeLabel(const ChannelDefaults& defaults) {
    if (!isShadowOrEnforceEnabled(defaults)) {
        return "off";
    }
    return isEnforced(defaults) ? "enforce" : "shadow";
}

// Searches UTF-16 units, but judges the neighbours as whole graphemes: the one holding the unit
// before the match and the one holding the unit at its end.
bool containsWholeWord(std::string_view text, std::string_view token) {
    // An empty needle would be found at every position; it never counts as a word.
    if (token.empty()) {
        return false;
    }
    const GraphemeText characters = GraphemeText::fromUtf8(text);
    const std::u16string needle = utf16FromUtf8(token);
    const std::u16string_view units = characters.units();
    std::size_t from = 0;
    while (true) {
        const auto found = units.find(needle, from);
        if (found == std::u16string_view::npos) {
            return false;
        }
        const auto end = found + needle.size();
        // A match at offset 0 has nothing before it, which counts as a boundary.
        const auto before = found == 0 ? std::nullopt : characters.characterContaining(found - 1);
        const auto after = characters.characterContaining(end);
        const bool boundedBefore = !before || !isLetterOrNumber(characters.character(*before));
        const bool boundedAfter = !after || !isLetterOrNumber(characters.character(*after));
        if (boundedBefore && boundedAfter) {
            return true;
        }
        // Search again from the character after the occurrence's first character.
        from = found + 1;
    }
}

bool transportVerdictPermitsPaste(const std::optional<TransportSafetyGate::Verdict>& verdict,
                                  const std::optional<std::string>& bundleIdentifier) {
    // No verdict, because the gate is off or only observing, never blocks the paste.
    if (!verdict) {
        return true;
    }
    // For a known Chromium browser only a secure-field denial blocks. A non-deny verdict has an
    // empty `denyReason`, which compares unequal and so permits.
    if (bundleIdentifier && chromiumBrowserBundleIDs().contains(*bundleIdentifier)) {
        return verdict->denyReason() != Verdict::DenyReason::secureWebField;
    }
    // Any other host needs an outright allow or not-applicable; every deny and abstention blocks.
    return verdict->kind() == Verdict::Kind::allow || verdict->kind() == Verdict::Kind::notApplicable;
}

} // namespace orvane
