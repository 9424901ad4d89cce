/*
 * Holds the role tables and field-label deny list that the rescues share, the rules that order
 * children and candidates, the per-application rescue policies chosen by bundle identifier, and
 * typed readers of the live accessibility tree. Every reader goes through
 * timedAXCopyAttributeValue, and the ones that hand back elements give each returned element the
 * injection messaging timeout first, so later reads on those elements use it instead of the
 * default. `RescueBundlePolicy::forBundle` is the entry point that decides whether an application
 * gets a rescue at all and which policy it gets.
 */
#include "orvane/injection/rescues/AccessibilityRescue.h"

#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>

namespace orvane {
namespace {

// The address-bar labels of a Chromium browser, the root of every browser policy's deny list.
const std::vector<std::string> kBrowserChromeLabels = {"address", "url", "omnibox", "location bar",
                                                       "address and search"};

// Merges several label lists into one ordered set, so a label listed twice counts once; Notion's
// browser labels plus its four extra labels give nine distinct entries.
std::set<std::string, std::less<>> policyLabels(std::initializer_list<std::vector<std::string>> parts) {
    std::set<std::string, std::less<>> labels;
    for (const auto& part : parts) {
        labels.insert(part.begin(), part.end());
    }
    return labels;
}

void giveRescueTimeout(const AXReadContext& context, const platform::AXElement& element) {
    // A refused time-out leaves the element on the default one; what was read stands.
    static_cast<void>(context.accessibility.setMessagingTimeout(element, kInjectionMessagingTimeoutSeconds));
}

} // namespace

// Each table is a function-local static, built on first use and shared by every later caller.
const AccessibilityRescue::RoleSet& AccessibilityRescue::rescueTriggerRoles() {
    static const RoleSet kRoles = {"AXWindow", "AXWebArea", "AXApplication", "AXGroup"};
    return kRoles;
}

const AccessibilityRescue::RoleSet& AccessibilityRescue::rescueCaptureTriggerRoles() {
    static const RoleSet kRoles = {"AXWindow", "AXWebArea", "AXGroup"};
    return kRoles;
}

const AccessibilityRescue::RoleSet& AccessibilityRescue::rescueEditableRoles() {
    static const RoleSet kRoles = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
    return kRoles;
}

const AccessibilityRescue::RoleSet& AccessibilityRescue::rescueTextInputRoles() {
    static const RoleSet kRoles = {"AXTextArea", "AXTextField", "AXComboBox"};
    return kRoles;
}

const AccessibilityRescue::RoleSet& AccessibilityRescue::rescueDescendRoles() {
    static const RoleSet kRoles = {"AXWindow",     "AXGroup",   "AXWebArea",  "AXScrollArea",
                                   "AXSplitGroup", "AXToolbar", "AXTabGroup", "AXLayoutArea",
                                   "AXList",       "AXOutline", "AXUnknown"};
    return kRoles;
}

const std::vector<std::string>& AccessibilityRescue::rescueExcludedFieldLabels() {
    static const std::vector<std::string> kLabels = {
        "address", "url",        "omnibox",        "location bar", "address and search", "search",       "search field",
        "find",    "quick find", "quick switcher", "jump to",      "channel search",     "server search"};
    return kLabels;
}

// Lower numbers are queued first; a missing role compares unequal to every name and falls through
// to 99.
int AccessibilityRescue::rescueChildPriority(const std::optional<std::string>& role) {
    if (role == "AXWebArea") {
        return 0;
    }
    if (role == "AXGroup") {
        return 1;
    }
    if (role == "AXScrollArea") {
        return 2;
    }
    if (role == "AXSplitGroup") {
        return 3;
    }
    return 99;
}

bool AccessibilityRescue::isComposerTextArea(const std::optional<std::string>& role,
                                             const std::optional<std::string>& subrole,
                                             std::string_view lowercasedRoleDescription) {
    if (role != "AXTextArea") {
        return false;
    }
    // The subrole is lower-cased here, but the role description must arrive already lower-cased
    // because the label test below is a plain substring search.
    const auto lowerSubrole = unicode::lowercased(subrole.value_or(""));
    if (lowerSubrole.find("search") != std::string::npos || lowerSubrole.find("find") != std::string::npos) {
        return false;
    }
    // Substring matching means "url text area" is refused by "url", and any description containing
    // "search" is refused even if no longer label matches.
    return std::none_of(
        rescueExcludedFieldLabels().begin(), rescueExcludedFieldLabels().end(),
        [&](const std::string& label) { return lowercasedRoleDescription.find(label) != std::string_view::npos; });
}

// For {AXWindow:5, AXButton:3, AXGroup:3} the text is "AXWindow:5,AXButton:3,AXGroup:3"; equal
// counts fall back to role order, and an empty map gives an empty string.
std::string AccessibilityRescue::rolesHistogramSummary(const std::map<std::string, int, std::less<>>& histogram) {
    std::vector<std::pair<std::string, int>> pairs(histogram.begin(), histogram.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string text;
    for (const auto& [role, count] : pairs) {
        text += (text.empty() ? "" : ",") + role + ":" + std::to_string(count);
    }
    return text;
}

// The braced set is the policy's denied labels and the optional number its depth cap; the standard
// policy denies nothing and sets no cap.
RescueBundlePolicy RescueBundlePolicy::standard() {
    return {false, {}, false, std::nullopt, true};
}

RescueBundlePolicy RescueBundlePolicy::chromium() {
    // Browsers deny only the address-bar labels and cap the walk at depth 12.
    return {true, policyLabels({kBrowserChromeLabels}), true, 12, false};
}

RescueBundlePolicy RescueBundlePolicy::notion() {
    return {true, policyLabels({kBrowserChromeLabels, {"search", "search field", "find", "quick find"}}), true, 12,
            false};
}

RescueBundlePolicy RescueBundlePolicy::discord() {
    // Discord denies all thirteen excluded field labels, search and find boxes included.
    return {true, policyLabels({AccessibilityRescue::rescueExcludedFieldLabels()}), false, 12, false};
}

// The checks run in a fixed order, so a bundle in the Discord family never reaches the later
// tables; while Discord is disabled such a bundle gets no rescue at all.
std::optional<RescueBundlePolicy> RescueBundlePolicy::forBundle(const std::optional<std::string>& bundle,
                                                                bool discordEnabled) {
    if (!bundle) {
        return std::nullopt;
    }
    if (isInHostFamily(HostFamily::discord, *bundle)) {
        return discordEnabled ? std::optional(discord()) : std::nullopt;
    }
    if (electronChatHosts().contains(*bundle)) {
        return standard();
    }
    if (chromiumBrowserHosts().contains(*bundle)) {
        return chromium();
    }
    if (isInHostFamily(HostFamily::noteEditor, *bundle)) {
        return notion();
    }
    return std::nullopt;
}

// A strict ordering: score first, then focus, then an evidence weight, then the shallower element;
// two candidates equal on all four rank before neither.
bool AccessibilityRescueCandidate::ranksBefore(const AccessibilityRescueCandidate& a,
                                               const AccessibilityRescueCandidate& b) {
    if (a.score != b.score) {
        return a.score > b.score;
    }
    if (a.focused != b.focused) {
        return a.focused;
    }
    // A non-empty selection counts 4, selected text 3, a positive character count 2 and a value 1;
    // a candidate with selected text and a value (4) ties with one holding only a non-empty
    // selection (4), and depth then decides.
    const auto evidence = [](const AccessibilityRescueCandidate& c) {
        return 3 * int(c.hasSelectedText) + 4 * int(c.selectedRange && c.selectedRange->length > 0) +
               2 * int(c.numCharacters && *c.numCharacters > 0) + int(c.hasValue);
    };
    if (evidence(a) != evidence(b)) {
        return evidence(a) > evidence(b);
    }
    return a.depth < b.depth;
}

RescueElementResult rescueElementAttributeResult(const AXReadContext& context, std::string_view attribute,
                                                 const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    // A read error passes through unchanged as the status.
    if (!value) {
        return {std::nullopt, value.error()};
    }
    const auto* found = value->asElement();
    // A value that is not an element, or is a null element, is reported as noValue.
    if (!found || found->isNull()) {
        return {std::nullopt, platform::AXError::noValue};
    }
    giveRescueTimeout(context, *found);
    return {*found, platform::AXError::success};
}

RescueElementListResult axElementListAttribute(const AXReadContext& context, std::string_view attribute,
                                               const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    if (!value) {
        // The port reports a missing value as noValue; the list reader counts that as success.
        return {{}, value.error() == platform::AXError::noValue ? platform::AXError::success : value.error()};
    }
    RescueElementListResult result;
    // One element reads as a list of one.
    if (const auto* single = value->asElement(); single && !single->isNull()) {
        result.elements.push_back(*single);
    } else if (const auto* list = value->asArray()) {
        // A single bad entry discards the whole list with `failure` rather than returning the
        // entries read so far.
        for (const auto& item : *list) {
            const auto* entry = item.asElement();
            if (!entry || entry->isNull()) {
                return {{}, platform::AXError::failure};
            }
            result.elements.push_back(*entry);
        }
    } else {
        return {{}, platform::AXError::failure};
    }
    // Timeouts are set only after the whole list has passed, so a rejected list changes no
    // element.
    for (const auto& found : result.elements) {
        giveRescueTimeout(context, found);
    }
    return result;
}

std::optional<bool> rescueReadBool(const AXReadContext& context, std::string_view attribute,
                                   const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    // None both when the read fails and when the value is of another type.
    return value ? value->asBool() : std::nullopt;
}

std::optional<std::int64_t> rescueReadInteger(const AXReadContext& context, std::string_view attribute,
                                              const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    return value ? value->asInteger() : std::nullopt;
}

std::optional<platform::AXTextRange> rescueReadRange(const AXReadContext& context, std::string_view attribute,
                                                     const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    return value ? value->asRange() : std::nullopt;
}

std::optional<platform::Size> rescueReadSize(const AXReadContext& context, std::string_view attribute,
                                             const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    return value ? value->asSize() : std::nullopt;
}

std::vector<platform::AXElement> rescueReadChildren(const AXReadContext& context, const platform::AXElement& element,
                                                    bool visibleOnly) {
    const auto attribute = visibleOnly ? platform::ax_attribute::visibleChildren : platform::ax_attribute::children;
    std::vector<platform::AXElement> children;
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    // Only an array is accepted here; an attribute holding one element gives no children.
    if (!value || !value->asArray()) {
        return children;
    }
    for (const auto& item : *value->asArray()) {
        const auto* child = item.asElement();
        // Like the list reader above, one bad entry empties the whole result.
        if (!child || child->isNull()) {
            return {};
        }
        children.push_back(*child);
    }
    for (const auto& child : children) {
        giveRescueTimeout(context, child);
    }
    return children;
}

bool rescueReadSettable(const AXReadContext& context, std::string_view attribute, const platform::AXElement& element) {
    // A failed question reads as not settable.
    return context.accessibility.isAttributeSettable(element, attribute).value_or(false);
}

} // namespace orvane
