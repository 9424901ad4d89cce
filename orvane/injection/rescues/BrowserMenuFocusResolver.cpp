/*
 * Tries to prove which single text field in the browser's focused window a Chromium browser's
 * menu-item press target belongs to, by following the menu item's accessibility relationships;
 * every path returns diagnostic fields along with the outcome. resolve checks the bundle and the
 * frontmost process, then runs one MenuResolution in this order: checkMenuAndWindows,
 * walkRelationships, establishFacts, decide, and finally finish, which may also probe the window
 * for telemetry. All steps share one 40 ms budget started at construction, a list of elements
 * whose messaging timeout was lowered, and error and limit flags that decide turns into refusals.
 * The destructor sets every lowered element's timeout back. revalidate reruns the same resolution
 * and compares proofs.
 */
#include "orvane/injection/rescues/BrowserMenuFocusResolver.h"

#include "concurrency/Clocks.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"
#include "orvane/records/UnicodeText.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <array>
#include <deque>

namespace orvane {
namespace {

using Refusal = BrowserMenuFocusRefusal;

// Applied to each element before it is read, so that no single read can use up the shared budget.
constexpr float kMenuTimeoutSeconds = 0.02f;
// Measured on the continuous clock from construction; covers every step, including the telemetry
// window probe inside finish.
constexpr auto kMenuBudget = std::chrono::milliseconds(40);
// Collecting this many distinct related elements stops the walk and refuses with
// relationship_limit; the 17th unique relation already triggers it.
constexpr std::size_t kMenuRelatedLimit = 17;
// Counts parent moves during the walk: the menu item plus at most 11 ancestors have their
// relationships read.
constexpr int kMenuSourceLevels = 12;
constexpr int kMenuAncestrySteps = 25;
constexpr int kMenuProbeLimit = 250;
constexpr int kMenuProbeMaxExpandDepth = 11;
// The order in which the attributes are read at each level; the first kind that lists an element
// is the one that is recorded for it.
constexpr std::array kMenuRelationKinds = {MenuOwnerProofKind::linkedUIElement, MenuOwnerProofKind::titleRelationship,
                                           MenuOwnerProofKind::servesAsTitleRelationship};
// Their values, lowercased and taken together with the role description, feed the secure-field
// test in isSecure.
constexpr std::array<std::string_view, 6> kMenuSecureAttributes = {"AXSubrole", "AXPlaceholderValue", "AXIdentifier",
                                                                   "AXTitle",   "AXDescription",      "AXHelp"};

// The return after the switch is reached only for values outside the enumeration.
std::string_view menuRelationAttribute(MenuOwnerProofKind kind) {
    switch (kind) {
    case MenuOwnerProofKind::linkedUIElement:
        return "AXLinkedUIElements";
    case MenuOwnerProofKind::titleRelationship:
        return "AXTitleUIElement";
    case MenuOwnerProofKind::servesAsTitleRelationship:
        return "AXServesAsTitleForUIElements";
    }
    return "AXLinkedUIElements";
}

// Telemetry label: browsers first, then other bundles covered by the warm keeper, then everything
// else.
std::string menuBundleScope(const std::optional<std::string>& bundle) {
    if (bundle && chromiumBrowserBundleIDs().contains(*bundle)) {
        return "browser";
    }
    if (bundle && ChromiumAXWarmKeeper::warmKeeperCoveredBundleIDs().contains(*bundle)) {
        return "chromium_non_browser";
    }
    return "other";
}

// The fifteen fields at their unfilled values.
DiagnosticFields menuTelemetryBase(const std::optional<std::string>& bundle, std::string retryResult) {
    return {{"menu_focus_trigger_role", "AXMenuItem"},
            {"menu_focus_bundle_scope", menuBundleScope(bundle)},
            {"menu_focus_retry_result", std::move(retryResult)},
            {"menu_focus_relation_kind", "none"},
            {"menu_focus_related_count", "0"},
            {"menu_focus_editable_related_count", "0"},
            {"menu_focus_window_candidate_count", "not_run"},
            {"menu_focus_top_role", "none"},
            {"menu_focus_top_focused", "n/a"},
            {"menu_focus_top_under_webarea", "n/a"},
            {"menu_focus_top_settable", "n/a"},
            {"menu_focus_top2_delta", "n/a"},
            {"menu_focus_deadline_hit", "false"},
            {"menu_focus_elapsed_ms", "0"},
            {"menu_focus_decision", ""}};
}

std::string menuBool(bool value) {
    return value ? "true" : "false";
}

// sourceElement is the menu item or the ancestor whose attribute listed the element; kind names
// that attribute.
struct MenuRelated {
    platform::AXElement element;
    platform::AXElement sourceElement;
    MenuOwnerProofKind kind;
};

// One entry per related element with a text input role; relationIndex points back into related_.
struct MenuCandidateFacts {
    std::size_t relationIndex = 0;
    // Empty when the read failed, which makes the evidence incomplete rather than disabled.
    std::optional<bool> enabled;
    bool settableValue = false;
    bool sameProcess = false;
    bool sameWindow = false;
    bool underWebArea = false;
    bool deniedBrowserChrome = false;
    bool secure = false;
    bool requiredReadsComplete = false;

    // Every condition must hold; an enabled value that was never read is not safe.
    bool isSafe() const {
        return enabled == true && settableValue && sameProcess && sameWindow && underWebArea && !deniedBrowserChrome &&
               !secure && requiredReadsComplete;
    }
};

struct MenuProbeCandidate {
    std::string role;
    bool focused = false;
    bool underWebArea = false;
    bool settable = false;
    int score = 0;
};

// Filled only by probeWindow for telemetry; it never affects the proof.
struct MenuWindowProbeSummary {
    int candidateCount = 0;
    std::optional<MenuProbeCandidate> top;
    std::optional<int> secondScore;
    bool incomplete = false;
};

// inconclusive separates "unknown" from a conclusive "not under a web area".
struct MenuAncestry {
    bool underWebArea = false;
    bool inconclusive = false;
    bool axError = false;
    bool ancestorLimit = false;
};

// One resolution: its deadline, its flags and the elements whose timeout it lowered.
class MenuResolution {
public:
    MenuResolution(const AXReadContext& context, const ChannelDefaults& defaults,
                   const BrowserMenuFocusResolver::Request& request)
        : context_(context), defaults_(defaults), request_(request), start_(context.clocks.continuousNow()) {}
    // Puts back the standard injection timeout on each lowered element, whatever the value before,
    // and ignores failures.
    ~MenuResolution() {
        // Every path past eligibility ends with the usual timeout again.
        for (const auto& element : lowered_) {
            static_cast<void>(context_.accessibility.setMessagingTimeout(element, kInjectionMessagingTimeoutSeconds));
        }
    }
    // Copying is deleted so that the timeout reset runs exactly once.
    MenuResolution(const MenuResolution&) = delete;
    MenuResolution& operator=(const MenuResolution&) = delete;

    BrowserMenuOwnerResolution run();

private:
    // Every check that finds the deadline passed also records it.
    bool deadlinePassed() {
        // Example: a check at exactly 40 ms after start counts as passed, since only strictly
        // earlier times pass.
        if (context_.clocks.continuousNow() < start_ + kMenuBudget) {
            return false;
        }
        deadlineHit_ = true;
        return true;
    }
    // An element that is already lowered is not set again; a failed set marks axError_, so decide
    // refuses later.
    bool lower(const platform::AXElement& element) {
        if (std::find(lowered_.begin(), lowered_.end(), element) != lowered_.end()) {
            return true;
        }
        if (context_.accessibility.setMessagingTimeout(element, kMenuTimeoutSeconds) != platform::AXError::success) {
            axError_ = true;
            return false;
        }
        lowered_.push_back(element);
        return true;
    }
    // An unreadable process identifier counts as a mismatch.
    bool samePid(const platform::AXElement& element) {
        const auto pid = context_.accessibility.pid(element);
        return pid && *pid == request_.pid;
    }
    // A missing attribute is not treated as an error; callers map it to a specific refusal
    // instead.
    static bool isRealError(platform::AXError error) {
        return error != platform::AXError::success && !isAbsentAttributeError(error);
    }

    std::optional<Refusal> checkMenuAndWindows();
    void walkRelationships();
    void establishFacts();
    MenuAncestry ancestryOf(const platform::AXElement& element);
    bool isSecure(const std::string& loweredRoleDescription, const platform::AXElement& element);
    // The refusal, or none with `proven` set to the one safe relation.
    std::optional<Refusal> decide(std::optional<std::size_t>& proven) const;
    MenuWindowProbeSummary probeWindow();
    BrowserMenuOwnerResolution finish(std::optional<BrowserMenuOwnerProof> proof, std::string decision,
                                      std::string relationKind);

    const AXReadContext& context_;
    const ChannelDefaults& defaults_;
    const BrowserMenuFocusResolver::Request& request_;
    const concurrency::ContinuousInstant start_;
    // Every element whose timeout was lowered, with no duplicates; the destructor restores them
    // all.
    std::vector<platform::AXElement> lowered_;
    std::optional<platform::AXElement> focusedWindow_;
    std::vector<MenuRelated> related_;
    std::vector<MenuCandidateFacts> facts_;
    // Counts every related text input, including those whose facts end up incomplete or unsafe.
    int editableCount_ = 0;
    bool deadlineHit_ = false;
    bool axError_ = false;
    bool relationshipLimit_ = false;
    bool ancestorLimit_ = false;
};

// The menu item and application are lowered first so that all later reads use the short timeout. A
// window that is missing without a real error maps to its own refusal, and a real error maps to
// ax_error.
std::optional<Refusal> MenuResolution::checkMenuAndWindows() {
    if (!lower(request_.menuElement) || !lower(request_.application)) {
        return Refusal::axError;
    }
    if (deadlinePassed()) {
        return Refusal::deadline;
    }
    if (axStringAttribute(context_, platform::ax_attribute::role, request_.menuElement) != "AXMenuItem") {
        return Refusal::notMenuItem;
    }
    if (!samePid(request_.menuElement)) {
        return Refusal::processMismatch;
    }
    const auto focused =
        rescueElementAttributeResult(context_, platform::ax_attribute::focusedWindow, request_.application);
    if (!focused.element) {
        return isRealError(focused.status) ? Refusal::axError : Refusal::missingFocusedWindow;
    }
    // lower also sets axError_ on failure, but run reports the refusal returned here.
    if (!lower(*focused.element)) {
        return Refusal::missingFocusedWindow;
    }
    focusedWindow_ = focused.element;
    const auto menuWindow =
        rescueElementAttributeResult(context_, platform::ax_attribute::window, request_.menuElement);
    if (!menuWindow.element) {
        return isRealError(menuWindow.status) ? Refusal::axError : Refusal::menuWindowMismatch;
    }
    // The menu's window must be today's focused window, and both windows and the menu item must
    // belong to the requested process.
    if (!lower(*menuWindow.element) || *menuWindow.element != *focusedWindow_) {
        return Refusal::menuWindowMismatch;
    }
    if (!samePid(*focusedWindow_) || !samePid(*menuWindow.element)) {
        return Refusal::processMismatch;
    }
    return std::nullopt;
}

// Each early return leaves deadlineHit_ or axError_ set, apart from reaching a top element with no
// parent, so a cut-short walk cannot become a proof. Duplicates keep their first source and kind.
void MenuResolution::walkRelationships() {
    auto source = request_.menuElement;
    for (int level = 0;;) {
        if (deadlinePassed() || !lower(source)) {
            return;
        }
        for (const auto kind : kMenuRelationKinds) {
            if (deadlinePassed()) {
                return;
            }
            const auto list = axElementListAttribute(context_, menuRelationAttribute(kind), source);
            if (isRealError(list.status)) {
                axError_ = true;
                return;
            }
            for (const auto& element : list.elements) {
                if (deadlinePassed() || !lower(element)) {
                    return;
                }
                const bool known = std::any_of(related_.begin(), related_.end(),
                                               [&](const MenuRelated& r) { return r.element == element; });
                if (known) {
                    continue;
                }
                related_.push_back({element, source, kind});
                if (related_.size() >= kMenuRelatedLimit) {
                    relationshipLimit_ = true;
                    return;
                }
            }
        }
        if (deadlinePassed()) {
            return;
        }
        const auto parent = rescueElementAttributeResult(context_, platform::ax_attribute::parent, source);
        // Running out of parents without a real error ends the walk quietly, with no limit set.
        if (!parent.element) {
            axError_ = axError_ || isRealError(parent.status);
            return;
        }
        // An element that is its own parent is treated as hitting the ancestor limit.
        if (*parent.element == source) {
            ancestorLimit_ = true;
            return;
        }
        source = *parent.element;
        if (++level >= kMenuSourceLevels) {
            ancestorLimit_ = true;
            return;
        }
    }
}

// The walk starts with the element itself: a web area gives true, a window or application gives a
// conclusive false, and a missing parent without a real error also gives a conclusive false.
MenuAncestry MenuResolution::ancestryOf(const platform::AXElement& element) {
    MenuAncestry result;
    auto current = element;
    for (int step = 1;; ++step) {
        if (deadlinePassed()) {
            result.inconclusive = true;
            return result;
        }
        const auto role = axStringAttribute(context_, platform::ax_attribute::role, current);
        if (role == "AXWebArea") {
            result.underWebArea = true;
            return result;
        }
        if (role == "AXWindow" || role == "AXApplication") {
            return result;
        }
        const auto parent = rescueElementAttributeResult(context_, platform::ax_attribute::parent, current);
        if (!parent.element) {
            if (isRealError(parent.status)) {
                result.inconclusive = result.axError = true;
            }
            return result;
        }
        // A self-parent, a failed lower or the 25th step all give an inconclusive answer flagged
        // as ancestor limit.
        if (*parent.element == current || !lower(*parent.element) || step >= kMenuAncestrySteps) {
            result.inconclusive = result.ancestorLimit = true;
            return result;
        }
        current = *parent.element;
    }
}

// Attributes that are missing add an empty text. An exact lowercased "axsecuretextfield" returns
// at once; otherwise any collected text that passes looksLikeSecureWebField marks the field
// secure.
bool MenuResolution::isSecure(const std::string& loweredRoleDescription, const platform::AXElement& element) {
    std::vector<std::string> texts{loweredRoleDescription};
    for (const auto attribute : kMenuSecureAttributes) {
        if (deadlinePassed()) {
            return true; // a deadline never lets an unchecked field through
        }
        const auto value = unicode::lowercased(axStringAttribute(context_, attribute, element).value_or(""));
        if (value == "axsecuretextfield") {
            return true;
        }
        texts.push_back(value);
    }
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& text) { return TransportSafetyGate::looksLikeSecureWebField(text); });
}

// Falls back to the generic Chromium policy when the bundle has none. Non-text roles are skipped
// without counting, and every early return leaves deadlineHit_ or axError_ set, so missing facts
// cannot slip through decide.
void MenuResolution::establishFacts() {
    const auto policy = RescueBundlePolicy::forBundle(request_.bundle, discordSmartInsertionEnabled(defaults_))
                            .value_or(RescueBundlePolicy::chromium());
    for (std::size_t index = 0; index < related_.size(); ++index) {
        const auto& element = related_[index].element;
        if (deadlinePassed() || !lower(element)) {
            return;
        }
        const auto role = axStringAttribute(context_, platform::ax_attribute::role, element);
        if (!role) {
            axError_ = true;
            return;
        }
        if (!AccessibilityRescue::rescueTextInputRoles().contains(*role)) {
            continue;
        }
        ++editableCount_;
        MenuCandidateFacts facts;
        facts.relationIndex = index;
        facts.enabled = rescueReadBool(context_, platform::ax_attribute::enabled, element);
        facts.settableValue = rescueReadSettable(context_, platform::ax_attribute::value, element);
        // A failed window read leaves the evidence incomplete; lowering that window is attempted,
        // but its result is not checked.
        const auto window = rescueElementAttribute(context_, platform::ax_attribute::window, element);
        if (window) {
            static_cast<void>(lower(*window));
        }
        const auto ancestry = ancestryOf(element);
        axError_ = axError_ || ancestry.axError;
        ancestorLimit_ = ancestorLimit_ || ancestry.ancestorLimit;
        facts.underWebArea = ancestry.underWebArea;
        const auto description = unicode::lowercased(
            axStringAttribute(context_, platform::ax_attribute::roleDescription, element).value_or(""));
        // Substring match of each denied label against the lowercased role description.
        facts.deniedBrowserChrome =
            std::any_of(policy.deniedRoleDescriptions.begin(), policy.deniedRoleDescriptions.end(),
                        [&](const std::string& label) { return description.find(label) != std::string::npos; });
        // With this policy setting, a bare "search" role description is denied only outside a web
        // area.
        if (!facts.deniedBrowserChrome && policy.bareSearchDeniedOnlyOutsideWebArea && !facts.underWebArea) {
            facts.deniedBrowserChrome = description.find("search") != std::string::npos;
        }
        facts.secure = isSecure(description, element);
        // Settable and secure do not count here; only a conclusive ancestry, a read enabled value
        // and a read window are required.
        facts.requiredReadsComplete = !ancestry.inconclusive && facts.enabled.has_value() && window.has_value();
        facts.sameProcess = samePid(element);
        // focusedWindow_ is always set, since run reaches establishFacts only after
        // checkMenuAndWindows succeeded.
        facts.sameWindow = window && *window == *focusedWindow_;
        facts_.push_back(facts);
    }
}

// Flags come first, so any cut-short step refuses before candidates are counted. Example: two text
// relations, one fully safe and one with an unread enabled value, refuse as
// incomplete_candidate_evidence; make the second disabled instead, and the safe one is proven.
std::optional<Refusal> MenuResolution::decide(std::optional<std::size_t>& proven) const {
    if (deadlineHit_) {
        return Refusal::deadline;
    }
    if (axError_) {
        return Refusal::axError;
    }
    if (relationshipLimit_) {
        return Refusal::relationshipLimit;
    }
    if (ancestorLimit_) {
        return Refusal::ancestorLimit;
    }
    if (related_.empty()) {
        return Refusal::noRelationship;
    }
    if (editableCount_ == 0) {
        return Refusal::noEditableRelationship;
    }
    if (std::any_of(facts_.begin(), facts_.end(), [](const auto& f) { return !f.requiredReadsComplete; })) {
        return Refusal::incompleteCandidateEvidence;
    }
    const auto safe = std::count_if(facts_.begin(), facts_.end(), [](const auto& f) { return f.isSafe(); });
    if (safe >= 2) {
        return Refusal::multipleSafeCandidates;
    }
    if (safe == 0) {
        return Refusal::noSafeCandidate;
    }
    // safe is exactly 1 here, so find_if finds it; relationIndex maps it back to related_.
    proven = std::find_if(facts_.begin(), facts_.end(), [](const auto& f) { return f.isSafe(); })->relationIndex;
    return std::nullopt;
}

// Breadth-first walk from the focused window for telemetry only. Example scores: a focused,
// settable, enabled AXTextArea under a web area gets 100+35+20+20+5=180; an unfocused, unsettable,
// disabled AXTextField outside one gets 30-10=20.
MenuWindowProbeSummary MenuResolution::probeWindow() {
    struct Entry {
        platform::AXElement element;
        int depth;
        bool underWebArea;
    };
    MenuWindowProbeSummary summary;
    std::vector<int> scores;
    std::deque<Entry> queue{{*focusedWindow_, 0, false}};
    int probed = 0;
    while (!queue.empty() && probed < kMenuProbeLimit) {
        if (deadlinePassed()) {
            summary.incomplete = true;
            break;
        }
        const auto entry = queue.front();
        queue.pop_front();
        if (!lower(entry.element)) {
            summary.incomplete = true;
            break;
        }
        ++probed;
        const auto role = axStringAttribute(context_, platform::ax_attribute::role, entry.element);
        // Being under a web area is inherited by all descendants once one is entered.
        const bool under = entry.underWebArea || role == "AXWebArea";
        if (role && AccessibilityRescue::rescueTextInputRoles().contains(*role)) {
            MenuProbeCandidate candidate{
                *role, rescueReadBool(context_, platform::ax_attribute::focused, entry.element).value_or(false), under,
                rescueReadSettable(context_, platform::ax_attribute::value, entry.element)};
            candidate.score =
                (candidate.focused ? 100 : 0) + (*role == "AXTextArea" ? 35 : 30) + (under ? 20 : -10) +
                (candidate.settable ? 20 : 0) +
                (rescueReadBool(context_, platform::ax_attribute::enabled, entry.element) == true ? 5 : 0);
            ++summary.candidateCount;
            scores.push_back(candidate.score);
            // A strict comparison keeps the first element found among equal top scores.
            if (!summary.top || candidate.score > summary.top->score) {
                summary.top = candidate;
            }
        }
        // Children are queued only up to entry depth 11, and only for descend roles or an unread
        // role.
        if (entry.depth <= kMenuProbeMaxExpandDepth &&
            (!role || AccessibilityRescue::rescueDescendRoles().contains(*role))) {
            for (auto& child : rescueReadChildren(context_, entry.element, false)) {
                queue.push_back({std::move(child), entry.depth + 1, under});
            }
        }
    }
    // Elements still queued after the probe limit also mark the probe incomplete.
    summary.incomplete = summary.incomplete || !queue.empty();
    // The sorted list includes the top's own score, so two equal best scores give a delta of 0.
    if (scores.size() >= 2) {
        std::sort(scores.begin(), scores.end(), std::greater<>());
        summary.secondScore = scores[1];
    }
    return summary;
}

// Starts from the unfilled fields and overwrites them. The probe runs after the decision, on
// refusals too, so its time counts toward elapsed and only the deadline telemetry can reflect it.
BrowserMenuOwnerResolution MenuResolution::finish(std::optional<BrowserMenuOwnerProof> proof, std::string decision,
                                                  std::string relationKind) {
    auto fields = menuTelemetryBase(request_.bundle, request_.retryResult);
    fields["menu_focus_decision"] = std::move(decision);
    fields["menu_focus_relation_kind"] = std::move(relationKind);
    fields["menu_focus_related_count"] = std::to_string(related_.size());
    fields["menu_focus_editable_related_count"] = std::to_string(editableCount_);
    bool probeIncomplete = false;
    if (request_.windowProbeEnabled && focusedWindow_) {
        const auto probe = probeWindow();
        probeIncomplete = probe.incomplete;
        fields["menu_focus_window_candidate_count"] = std::to_string(probe.candidateCount);
        if (probe.top) {
            fields["menu_focus_top_role"] = probe.top->role;
            fields["menu_focus_top_focused"] = menuBool(probe.top->focused);
            fields["menu_focus_top_under_webarea"] = menuBool(probe.top->underWebArea);
            fields["menu_focus_top_settable"] = menuBool(probe.top->settable);
            if (probe.secondScore) {
                fields["menu_focus_top2_delta"] = std::to_string(probe.top->score - *probe.secondScore);
            }
        }
    }
    fields["menu_focus_deadline_hit"] = menuBool(deadlineHit_ || probeIncomplete);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(context_.clocks.continuousNow() - start_).count();
    // Clamped so the telemetry never shows a negative elapsed time.
    fields["menu_focus_elapsed_ms"] = std::to_string(std::max<std::int64_t>(elapsed, 0));
    return {std::move(proof), std::move(fields)};
}

// On a refusal the relation kind is "none" with no relations, the shared kind when all agree, and
// "mixed" otherwise; for example linked, linked and title give "mixed".
BrowserMenuOwnerResolution MenuResolution::run() {
    if (const auto refusal = checkMenuAndWindows()) {
        return finish(std::nullopt, "decline_" + std::string(rawValue(*refusal)), "none");
    }
    walkRelationships();
    establishFacts();
    std::optional<std::size_t> proven;
    const auto refusal = decide(proven);
    if (refusal) {
        std::string kind = "none";
        for (const auto& r : related_) {
            const std::string raw(rawValue(r.kind));
            kind = kind == "none" || kind == raw ? raw : "mixed";
        }
        return finish(std::nullopt, "decline_" + std::string(rawValue(*refusal)), kind);
    }
    const auto& relation = related_[*proven];
    BrowserMenuOwnerProof proof{request_.menuElement, relation.sourceElement, relation.element, *focusedWindow_,
                                relation.kind};
    const std::string kind(rawValue(relation.kind));
    // Without substitution the relation is proven but withheld, and the telemetry records
    // probe_relation_proven.
    if (!request_.substitutionEnabled) {
        return finish(std::nullopt, "probe_relation_proven", kind);
    }
    return finish(std::move(proof), "substitute_" + kind, kind);
}

} // namespace

std::string_view rawValue(MenuOwnerProofKind kind) {
    switch (kind) {
    case MenuOwnerProofKind::linkedUIElement:
        return "linked_ui_element";
    case MenuOwnerProofKind::titleRelationship:
        return "title_relationship";
    case MenuOwnerProofKind::servesAsTitleRelationship:
        return "serves_as_title_relationship";
    }
    return "linked_ui_element";
}

// The inverse of rawValue over the three kinds; any other text gives none.
std::optional<MenuOwnerProofKind> menuOwnerProofKindFromRaw(std::string_view raw) {
    for (const auto kind : kMenuRelationKinds) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(BrowserMenuFocusRefusal refusal) {
    switch (refusal) {
    case Refusal::notBrowser:
        return "not_browser";
    case Refusal::notMenuItem:
        return "not_menu_item";
    case Refusal::notFrontmost:
        return "not_frontmost";
    case Refusal::missingFocusedWindow:
        return "missing_focused_window";
    case Refusal::menuWindowMismatch:
        return "menu_window_mismatch";
    case Refusal::processMismatch:
        return "process_mismatch";
    case Refusal::noRelationship:
        return "no_relationship";
    case Refusal::noEditableRelationship:
        return "no_editable_relationship";
    case Refusal::noSafeCandidate:
        return "no_safe_candidate";
    case Refusal::multipleSafeCandidates:
        return "multiple_safe_candidates";
    case Refusal::incompleteCandidateEvidence:
        return "incomplete_candidate_evidence";
    case Refusal::relationshipLimit:
        return "relationship_limit";
    case Refusal::ancestorLimit:
        return "ancestor_limit";
    case Refusal::axError:
        return "ax_error";
    case Refusal::deadline:
        return "deadline";
    }
    return "ax_error";
}

// The bundle and frontmost checks run before a MenuResolution exists, so on these paths no timeout
// is lowered and no budget starts.
BrowserMenuOwnerResolution BrowserMenuFocusResolver::resolve(const AXReadContext& context,
                                                             const platform::Workspace& workspace,
                                                             const ChannelDefaults& defaults, const Request& request) {
    if (!request.bundle || !chromiumBrowserBundleIDs().contains(*request.bundle)) {
        return {std::nullopt, notEligibleTelemetry("AXMenuItem", request.bundle, Refusal::notBrowser)};
    }
    const auto front = workspace.frontmostApplication();
    if (!front || front->pid != request.pid) {
        return {std::nullopt, notEligibleTelemetry("AXMenuItem", request.bundle, Refusal::notFrontmost)};
    }
    MenuResolution resolution(context, defaults, request);
    return resolution.run();
}

// Fields for a plain retry that worked; no resolution ran, so the relation and probe fields keep
// their unfilled values.
DiagnosticFields BrowserMenuFocusResolver::retrySucceededTelemetry(const std::optional<std::string>& bundle,
                                                                   std::int64_t elapsedMs) {
    auto fields = menuTelemetryBase(bundle, "succeeded");
    fields["menu_focus_decision"] = "retry_succeeded";
    fields["menu_focus_elapsed_ms"] = std::to_string(elapsedMs);
    return fields;
}

DiagnosticFields BrowserMenuFocusResolver::notEligibleTelemetry(std::string_view triggerRole,
                                                                const std::optional<std::string>& bundle,
                                                                BrowserMenuFocusRefusal refusal) {
    auto fields = menuTelemetryBase(bundle, "not_run");
    fields["menu_focus_trigger_role"] = std::string(triggerRole);
    fields["menu_focus_decision"] = "not_eligible_" + std::string(rawValue(refusal));
    return fields;
}

// Reruns a full resolution from the proof's menu element and passes only when it again yields a
// proof equal in every part; any refusal or different relation returns false.
bool BrowserMenuFocusResolver::revalidate(const AXReadContext& context, const platform::Workspace& workspace,
                                          const ChannelDefaults& defaults, const BrowserMenuOwnerProof& proof,
                                          const platform::AXElement& application, std::int32_t pid,
                                          const std::optional<std::string>& bundle) {
    const auto fresh = resolve(context, workspace, defaults,
                               {proof.menuElement, application, pid, bundle, "inject_revalidate", false, true});
    return fresh.proof && *fresh.proof == proof;
}

} // namespace orvane
