#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Judges whether a blind clipboard paste into a Chromium browser would land in a text field of the web page, rather
// than in the browser's own address bar or in a password or one-time-code field, from accessibility evidence that
// TransportSafetyEvidenceCollector gathers. Pure; main thread.
class TransportSafetyGate {
public:
    class Verdict {
    public:
        enum class Kind { deny, abstain, allow, notApplicable };
        enum class DenyReason { secureWebField, browserChromeControl, notUnderWebArea };
        enum class AbstainReason { ancestryDeadline, ancestryNilParent, ancestryAXError, notTextShaped };

        static Verdict deny(DenyReason reason) { return Verdict(Kind::deny, reason, {}); }
        static Verdict abstain(AbstainReason reason) { return Verdict(Kind::abstain, {}, reason); }
        static Verdict allow() { return Verdict(Kind::allow, {}, {}); }
        static Verdict notApplicable() { return Verdict(Kind::notApplicable, {}, {}); }

        Kind kind() const { return kind_; }
        bool isDeny() const { return kind_ == Kind::deny; }
        bool isAbstain() const { return kind_ == Kind::abstain; }
        // Only for a deny, respectively an abstention.
        std::optional<DenyReason> denyReason() const;
        std::optional<AbstainReason> abstainReason() const;
        // "allow", "not_applicable", "deny_secure_web_field", "abstain_deadline", …
        std::string_view label() const;

        friend bool operator==(const Verdict&, const Verdict&) = default;

    private:
        Verdict(Kind kind, DenyReason deny, AbstainReason abstain) : kind_(kind), deny_(deny), abstain_(abstain) {}
        Kind kind_;
        // Meaningful only for their own kind; fixed otherwise so that equality compares the case alone.
        DenyReason deny_ = DenyReason::secureWebField;
        AbstainReason abstain_ = AbstainReason::ancestryDeadline;
    };

    // Where the walk up the focused element's parents ended.
    class AncestryOutcome {
    public:
        enum class Kind { inconclusive, underWebArea, reachedRootOutsideWebArea };
        enum class InconclusiveReason { deadline, nilParentBeforeRoot, axError };

        static AncestryOutcome inconclusive(InconclusiveReason reason) { return {Kind::inconclusive, reason}; }
        static AncestryOutcome underWebArea() { return {Kind::underWebArea, InconclusiveReason::deadline}; }
        static AncestryOutcome reachedRootOutsideWebArea() {
            return {Kind::reachedRootOutsideWebArea, InconclusiveReason::deadline};
        }

        Kind kind() const { return kind_; }
        std::optional<InconclusiveReason> inconclusiveReason() const;

        friend bool operator==(const AncestryOutcome&, const AncestryOutcome&) = default;

    private:
        AncestryOutcome(Kind kind, InconclusiveReason reason) : kind_(kind), reason_(reason) {}
        Kind kind_;
        InconclusiveReason reason_;
    };

    struct Evidence {
        bool isChromiumHost = false;
        bool focusedIsTextShaped = false;
        AncestryOutcome ancestry =
            AncestryOutcome::inconclusive(AncestryOutcome::InconclusiveReason::nilParentBeforeRoot);
        bool deniedRoleHit = false;
        bool looksLikeSecureWebField = false;
        friend bool operator==(const Evidence&, const Evidence&) = default;
    };

    // First match wins: not Chromium, secure field, browser chrome, inconclusive ancestry, outside the page, then
    // allow only a text-shaped field under the web area.
    static Verdict evaluate(const Evidence& evidence);
    // Whether an already lower-cased text names a password, passcode or one-time code (phrases anywhere, short tokens
    // as whole words).
    static bool looksLikeSecureWebField(std::string_view lowercasedText);

    // The gate runs when it observes ("transportSafetyGateShadowEnabled") or enforces
    // ("transportSafetyGateEnforceEnabled"); both are off unless switched on.
    static bool isShadowOrEnforceEnabled(const ChannelDefaults& defaults);
    static bool isEnforced(const ChannelDefaults& defaults);
    // "off", "shadow" or "enforce", for the trace.
    static std::string_view modeLabel(const ChannelDefaults& defaults);
};

// Whether `token` occurs in `text` with neither a letter nor a number right before or after it.
bool containsWholeWord(std::string_view text, std::string_view token);

// Whether a blind paste may go ahead under a verdict: in a Chromium browser everything but a secure-field denial
// (and no verdict) permits; elsewhere only allow, not-applicable and no verdict do.
bool transportVerdictPermitsPaste(const std::optional<TransportSafetyGate::Verdict>& verdict,
                                  const std::optional<std::string>& bundleIdentifier);

} // namespace orvane
