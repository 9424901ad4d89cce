/*
 * Searches the accessibility tree under a container that held focus at capture, looking for the
 * composer field of chat, browser and note-editor applications, and logs what it found.
 * `rescueAtCapture` takes the bundle's policy, tries the window's focused UI element when the
 * policy allows it, and otherwise walks the tree breadth first, queueing children by
 * `rescueChildPriority`. Each editable element the policy admits is read into a candidate and
 * scored by `rescueCandidateScore`; a focused candidate scoring 100 or more ends the walk at once,
 * and otherwise the best two are kept through `context.rescues.isBetterCandidate`. The best is
 * accepted only at a score of 55 or more. `logRescueOutcome` writes one line for the outcome and a
 * second one with candidate details after a descendant search that kept a candidate.
 */
#include "orvane/injection/rescues/AccessibilityRescueAtCapture.h"

#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/HostFamilies.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace orvane {
namespace {

// Folds only ASCII letters; other bytes, including those of multi-byte characters, pass through
// unchanged, and the unsigned cast keeps bytes above 127 out of the letter test.
std::string rescueLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

// `path` joins the roles from the root with ">", and `underWebArea` is inherited by every
// descendant of a web area.
struct RescueQueueEntry {
    platform::AXElement element;
    int depth = 0;
    std::string path;
    bool underWebArea = false;
};

// Unlike rescueReadChildren, entries that are not elements are skipped, the rest are kept, and no
// messaging timeout is set on them.
std::vector<platform::AXElement> rescueElementList(const AXReadContext& read, const platform::AXElement& element,
                                                   std::string_view attribute) {
    std::vector<platform::AXElement> list;
    const auto value = timedAXCopyAttributeValue(read, element, attribute);
    if (!value || !value->asArray()) {
        return list;
    }
    for (const auto& item : *value->asArray()) {
        if (const auto* child = item.asElement(); child && !child->isNull()) {
            list.push_back(*child);
        }
    }
    return list;
}

// False on a read error or a non-Boolean value, so a missing attribute counts as no.
bool rescueBoolAttribute(const AXReadContext& read, const platform::AXElement& element, std::string_view attribute) {
    const auto value = timedAXCopyAttributeValue(read, element, attribute);
    return value && value->asBool().value_or(false);
}

std::optional<platform::AXTextRange> rescueRangeAttribute(const AXReadContext& read, const platform::AXElement& element,
                                                          std::string_view attribute) {
    const auto value = timedAXCopyAttributeValue(read, element, attribute);
    return value ? value->asRange() : std::nullopt;
}

// Every attribute is read before scoring, because the score depends on all of them.
AccessibilityRescueCandidate readRescueCandidate(const FocusCaptureContext& context, const RescueQueueEntry& entry,
                                                 const std::optional<std::string>& role,
                                                 const std::optional<std::string>& subrole) {
    const auto read = context.readContext();
    AccessibilityRescueCandidate candidate;
    candidate.element = entry.element;
    candidate.role = role;
    candidate.subrole = subrole;
    candidate.focused = rescueBoolAttribute(read, entry.element, platform::ax_attribute::focused);
    candidate.enabled = rescueBoolAttribute(read, entry.element, platform::ax_attribute::enabled);
    candidate.settableValue =
        context.accessibility.isAttributeSettable(entry.element, platform::ax_attribute::value).value_or(false);
    const auto value = axStringAttribute(read, platform::ax_attribute::value, entry.element);
    candidate.hasValue = value && !value->empty();
    const auto selectedText = axStringAttribute(read, platform::ax_attribute::selectedText, entry.element);
    candidate.hasSelectedText = selectedText && !selectedText->empty();
    candidate.selectedRange = rescueRangeAttribute(read, entry.element, platform::ax_attribute::selectedTextRange);
    // The count stays none when the read fails or the value is not an integer.
    if (const auto count = timedAXCopyAttributeValue(read, entry.element, platform::ax_attribute::numberOfCharacters)) {
        candidate.numCharacters = count->asInteger();
    }
    candidate.visibleRange = rescueRangeAttribute(read, entry.element, platform::ax_attribute::visibleCharacterRange);
    candidate.underWebArea = entry.underWebArea;
    candidate.pathSummary = entry.path;
    candidate.depth = entry.depth;
    candidate.score = rescueCandidateScore(candidate);
    return candidate;
}

// The policy's tests of an editable element, in order; a failing element is dropped.
bool rescueAdmits(const FocusCaptureContext& context, const RescueBundlePolicy& policy,
                  const std::optional<std::string>& bundle, const RescueQueueEntry& entry,
                  const std::optional<std::string>& role, const std::optional<std::string>& subrole) {
    if (policy.requireUnderWebArea && !entry.underWebArea) {
        return false;
    }
    // Labels are matched against the ASCII-lowered role description, so an empty or missing
    // description passes every label test.
    const auto description = rescueLowercased(
        axStringAttribute(context.readContext(), platform::ax_attribute::roleDescription, entry.element).value_or(""));
    for (const auto& denied : policy.deniedRoleDescriptions) {
        if (description.find(denied) != std::string::npos) {
            return false;
        }
    }
    // Discord-family bundles also have to pass the host's own composer test, whatever the policy
    // says.
    if (isInHostFamily(HostFamily::discord, bundle) &&
        !context.rescues.isDiscordComposerCandidate(role, subrole, description)) {
        return false;
    }
    // With this flag, a description holding "search" is refused outside a web area but allowed
    // inside one.
    if (policy.bareSearchDeniedOnlyOutsideWebArea && !entry.underWebArea &&
        description.find("search") != std::string::npos) {
        return false;
    }
    return true;
}

// The continuous clock's difference, truncated to whole milliseconds.
std::int64_t rescueElapsedMs(const concurrency::Clocks& clocks, concurrency::ContinuousInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - start).count();
}

std::string_view rescueModeText(AccessibilityRescueMode mode) {
    switch (mode) {
    case AccessibilityRescueMode::none:
        return "none";
    case AccessibilityRescueMode::windowFocusedUI:
        return "window_focused_ui";
    case AccessibilityRescueMode::descendantSearch:
        return "descendant_search";
    }
    // A value outside the enumeration logs as "none".
    return "none";
}

std::string_view rescueWindowFocusedText(AccessibilityRescueWindowFocusedResult result) {
    switch (result) {
    case AccessibilityRescueWindowFocusedResult::hit:
        return "hit";
    case AccessibilityRescueWindowFocusedResult::missing:
        return "missing";
    case AccessibilityRescueWindowFocusedResult::skipped:
        return "skipped";
    }
    return "skipped";
}

std::string rescueRangeText(const std::optional<platform::AXTextRange>& range) {
    if (!range) {
        return "nil";
    }
    // An empty caret at index 3 reads "loc=3 len=0".
    return "loc=" + std::to_string(range->location) + " len=" + std::to_string(range->length);
}

std::string_view rescueYesNo(bool value) {
    return value ? "yes" : "no";
}

} // namespace

// A focused, enabled, settable text area under a web area with an empty caret at 0 scores
// 100+35+20+20+10+5 = 190; the same area unfocused and without the caret scores 80 and passes the
// 55 acceptance mark, while an unfocused settable, enabled text field outside a web area scores
// 30-10+20+5 = 45 and is not accepted.
int rescueCandidateScore(const AccessibilityRescueCandidate& c) {
    int score = 0;
    const auto role = c.role.value_or("");
    const bool wideSelection = c.selectedRange && c.selectedRange->length >= 1;
    const bool hasCharacters = c.numCharacters && *c.numCharacters > 0;
    score += c.focused ? 100 : 0;
    if (role == "AXTextArea") {
        score += 35;
    } else if (role == "AXTextField" || role == "AXComboBox") {
        score += 30;
    } else if (role == "AXText") {
        score += 20;
    }
    score += c.underWebArea ? 20 : -10;
    score += c.settableValue ? 20 : 0;
    score += c.hasValue ? 15 : 0;
    score += c.hasSelectedText ? 20 : 0;
    score += wideSelection ? 20 : 0;
    // The caret bonus needs a zero-length range at a non-negative location, so it never adds to
    // the wide-selection bonus.
    score += c.selectedRange && c.selectedRange->length == 0 && c.selectedRange->location >= 0 ? 10 : 0;
    score += hasCharacters ? 15 : 0;
    score += c.visibleRange && c.visibleRange->length > 0 ? 10 : 0;
    score += c.enabled ? 5 : 0;
    // An AXText showing no content at all loses another 10, so a focused, empty AXText outside a
    // web area lands at exactly 100.
    if (role == "AXText" && !c.hasValue && !c.hasSelectedText && !wideSelection && !hasCharacters) {
        score -= 10;
    }
    return score;
}

AccessibilityRescueOutcome rescueAtCapture(const FocusCaptureContext& context, const platform::AXElement& root,
                                           const std::optional<std::string>& bundle,
                                           const std::optional<std::string>& triggerRole,
                                           const std::optional<std::string>& triggerSubrole,
                                           AccessibilityRescueLimits limits) {
    const auto read = context.readContext();
    const auto start = context.clocks.continuousNow();
    AccessibilityRescueOutcome outcome;
    outcome.triggerRole = triggerRole;
    outcome.triggerSubrole = triggerSubrole;
    // With no bundle or no policy the outcome keeps its defaults and no element is chosen.
    const auto policy = bundle ? context.rescues.rescueBundlePolicy(bundle) : std::nullopt;
    if (!policy) {
        return outcome;
    }
    if (policy->allowWindowFocusedFastPath) {
        // A hit returns at once, so the outcome carries no root counts, histogram or candidate.
        if (auto focused = rescueElementAttribute(read, platform::ax_attribute::focusedUIElement, root)) {
            outcome.chosenElement = std::move(focused);
            outcome.mode = AccessibilityRescueMode::windowFocusedUI;
            outcome.windowFocusedResult = AccessibilityRescueWindowFocusedResult::hit;
            outcome.elapsedMs = rescueElapsedMs(context.clocks, start);
            return outcome;
        }
        outcome.windowFocusedResult = AccessibilityRescueWindowFocusedResult::missing;
    }
    outcome.mode = AccessibilityRescueMode::descendantSearch;
    // A caller's override beats the policy's cap, which beats the default limit; Chromium's 12
    // applies unless overridden.
    const int depthLimit = limits.depthOverride.value_or(policy->maxDepth.value_or(limits.depthLimit));
    outcome.rootChildrenCount =
        static_cast<int>(rescueElementList(read, root, platform::ax_attribute::children).size());
    outcome.rootVisibleChildrenCount =
        static_cast<int>(rescueElementList(read, root, platform::ax_attribute::visibleChildren).size());
    // The root counts as inside a web area only when the trigger itself was one.
    const bool rootUnderWebArea = triggerRole == "AXWebArea";
    outcome.sawWebArea = rootUnderWebArea;
    std::deque<RescueQueueEntry> queue{{root, 0, {}, rootUnderWebArea}};
    std::map<std::string, int, std::less<>> histogram;
    std::optional<AccessibilityRescueCandidate> best;
    std::optional<AccessibilityRescueCandidate> second;

    // Shared by both exits of the walk, so each gets its elapsed time and role histogram.
    auto finish = [&] {
        outcome.elapsedMs = rescueElapsedMs(context.clocks, start);
        outcome.rolesHistogram = context.rescues.rolesHistogramText(histogram);
        return outcome;
    };

    while (!queue.empty() && outcome.visitedCount < limits.visitCap) {
        // The budget is checked only between visits, so one slow read can carry the walk past it.
        if (context.clocks.continuousNow() - start >= limits.budget) {
            break;
        }
        const auto entry = std::move(queue.front());
        queue.pop_front();
        outcome.maxDepthSeen = std::max(outcome.maxDepthSeen, entry.depth);
        ++outcome.visitedCount;
        if (entry.depth > depthLimit) {
            continue;
        }
        const auto role = axStringAttribute(read, platform::ax_attribute::role, entry.element);
        const auto subrole = axStringAttribute(read, platform::ax_attribute::subrole, entry.element);
        // Missing roles are counted as "AXNil" here but written as "AXUnknown" in the path.
        ++histogram[role.value_or("AXNil")];
        RescueQueueEntry here = entry;
        here.underWebArea = entry.underWebArea || role == "AXWebArea";
        if (role == "AXWebArea") {
            outcome.sawWebArea = true;
        }
        const auto roleText = role.value_or("AXUnknown");
        here.path = entry.path.empty() ? roleText : entry.path + ">" + roleText;

        // Editable elements are scored but never descended into.
        if (role && AccessibilityRescue::rescueEditableRoles().contains(*role)) {
            if (!rescueAdmits(context, *policy, bundle, here, role, subrole)) {
                continue;
            }
            auto candidate = readRescueCandidate(context, here, role, subrole);
            ++outcome.candidateCount;
            // Focus alone adds 100, so this stops the walk at the first focused candidate that
            // reaches the mark, even if a better one lies later.
            if (candidate.focused && candidate.score >= 100) {
                outcome.chosenElement = candidate.element;
                outcome.bestScore = candidate.score;
                outcome.candidate = std::move(candidate);
                return finish();
            }
            // A new best pushes the old best down to second place.
            if (!best || context.rescues.isBetterCandidate(candidate, *best)) {
                second = std::move(best);
                best = std::move(candidate);
            } else if (!second || context.rescues.isBetterCandidate(candidate, *second)) {
                second = std::move(candidate);
            }
            continue;
        }
        // Elements without a role are still descended into; only known roles outside the descend
        // table are pruned.
        if (role && !AccessibilityRescue::rescueDescendRoles().contains(*role)) {
            continue;
        }
        // Children of an element at the limit would lie beyond it, so they are not read.
        if (here.depth >= depthLimit) {
            continue;
        }
        // Falls back to all children when the visible list is empty or could not be read.
        auto children = rescueElementList(read, here.element, platform::ax_attribute::visibleChildren);
        if (children.empty()) {
            children = rescueElementList(read, here.element, platform::ax_attribute::children);
        }
        std::vector<std::pair<int, platform::AXElement>> ordered;
        ordered.reserve(children.size());
        for (auto& child : children) {
            // Ranking costs one role read per child.
            ordered.emplace_back(
                AccessibilityRescue::rescueChildPriority(axStringAttribute(read, platform::ax_attribute::role, child)),
                std::move(child));
        }
        // The stable sort keeps the tree's order among children of equal priority.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [priority, child] : ordered) {
            queue.push_back({std::move(child), here.depth + 1, here.path, here.underWebArea});
        }
    }

    if (best) {
        outcome.bestScore = best->score;
        // A best below 55 is still reported with its score but not chosen.
        if (best->score >= 55) {
            outcome.chosenElement = best->element;
        }
    }
    outcome.candidate = std::move(best);
    outcome.secondBestScore = second ? std::optional<int>(second->score) : std::nullopt;
    return finish();
}

void logRescueOutcome(const FocusCaptureContext& context, const AccessibilityRescueOutcome& outcome,
                      const std::optional<std::string>& bundle) {
    context.logger.info("AX rescue", {
                                         {"bundle", bundle},
                                         {"trigger_role", outcome.triggerRole},
                                         {"trigger_subrole", outcome.triggerSubrole},
                                         {"window_focused", rescueWindowFocusedText(outcome.windowFocusedResult)},
                                         {"mode", rescueModeText(outcome.mode)},
                                         {"visited", outcome.visitedCount},
                                         {"depth_max", outcome.maxDepthSeen},
                                         {"webarea_seen", rescueYesNo(outcome.sawWebArea)},
                                         {"best_score", outcome.bestScore},
                                         {"accepted", rescueYesNo(outcome.chosenElement.has_value())},
                                         {"elapsed_ms", outcome.elapsedMs},
                                         {"root_children", outcome.rootChildrenCount},
                                         {"root_visible_children", outcome.rootVisibleChildrenCount},
                                         {"roles", outcome.rolesHistogram},
                                     });
    // The candidate line is written only after a descendant search that kept a candidate, accepted
    // or not.
    if (outcome.mode != AccessibilityRescueMode::descendantSearch || !outcome.candidate) {
        return;
    }
    const auto& c = *outcome.candidate;
    context.logger.info("AX rescue candidate",
                        {
                            {"role", c.role},
                            {"subrole", c.subrole},
                            {"focused", rescueYesNo(c.focused)},
                            {"enabled", rescueYesNo(c.enabled)},
                            {"settable_value", rescueYesNo(c.settableValue)},
                            {"has_value", rescueYesNo(c.hasValue)},
                            {"range", rescueRangeText(c.selectedRange)},
                            {"selected_text", rescueYesNo(c.hasSelectedText)},
                            {"num_chars", c.numCharacters ? std::to_string(*c.numCharacters) : std::string("nil")},
                            {"visible_range", rescueRangeText(c.visibleRange)},
                            {"path", c.pathSummary},
                        });
}

} // namespace orvane
