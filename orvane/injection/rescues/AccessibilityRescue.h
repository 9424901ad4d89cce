#pragma once

#include "orvane/injection/rescues/AccessibilityRescueRecords.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The rules every injection rescue shares: which roles are containers, fields and text inputs, which roles a search
// descends into, which field labels are never the composer, and how a composer text area is recognised. The
// search itself is `rescueAtCapture`; its per-application policies are `RescueBundlePolicy`.
struct AccessibilityRescue {
    using RoleSet = std::set<std::string, std::less<>>;

    // A focused role that is a container, not a field: AXWindow, AXWebArea, AXApplication, AXGroup.
    static const RoleSet& rescueTriggerRoles();
    // The focused roles for which capture searches: AXWindow, AXWebArea, AXGroup.
    static const RoleSet& rescueCaptureTriggerRoles();
    // Roles that can be a candidate: AXTextArea, AXTextField, AXText, AXComboBox.
    static const RoleSet& rescueEditableRoles();
    // Text inputs: AXTextArea, AXTextField, AXComboBox.
    static const RoleSet& rescueTextInputRoles();
    // Roles whose children the searches visit.
    static const RoleSet& rescueDescendRoles();
    // Lower-case labels of fields that are not a composer (address bars, search and find boxes).
    static const std::vector<std::string>& rescueExcludedFieldLabels();
    // Web areas first, then groups, scroll areas and split groups; anything else (or no role) last.
    static int rescueChildPriority(const std::optional<std::string>& role);

    // A text area whose subrole names no search or find box and whose (already lower-cased) role description holds
    // none of the excluded labels.
    static bool isComposerTextArea(const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                                   std::string_view lowercasedRoleDescription);
    // "role:count" pairs by count (descending), then role; joined by ",".
    static std::string rolesHistogramSummary(const std::map<std::string, int, std::less<>>& histogram);
};

// The rescues' typed readers of the live tree, each through the timed read.

// The element an attribute holds, with the read's status: (none, error) on an error, (none, success) for no value,
// (none, noValue) for a value that is not an element; a returned element gets the 1.0 s messaging timeout.
struct RescueElementResult {
    std::optional<platform::AXElement> element = std::nullopt;
    platform::AXError status = platform::AXError::success;
};
RescueElementResult rescueElementAttributeResult(const AXReadContext& context, std::string_view attribute,
                                                 const platform::AXElement& element);
// An attribute holding one element or a list of them: one element reads as a list of one; any other value is an
// empty list with `failure`; an error (or no value) is an empty list with that status (success for no value). Every
// returned element gets the 1.0 s messaging timeout.
struct RescueElementListResult {
    std::vector<platform::AXElement> elements;
    platform::AXError status = platform::AXError::success;
};
RescueElementListResult axElementListAttribute(const AXReadContext& context, std::string_view attribute,
                                               const platform::AXElement& element);
// The number's Boolean value; none on an error, no value or another type.
std::optional<bool> rescueReadBool(const AXReadContext& context, std::string_view attribute,
                                   const platform::AXElement& element);
std::optional<std::int64_t> rescueReadInteger(const AXReadContext& context, std::string_view attribute,
                                              const platform::AXElement& element);
std::optional<platform::AXTextRange> rescueReadRange(const AXReadContext& context, std::string_view attribute,
                                                     const platform::AXElement& element);
std::optional<platform::Size> rescueReadSize(const AXReadContext& context, std::string_view attribute,
                                             const platform::AXElement& element);
// AXVisibleChildren when `visibleOnly`, else AXChildren; empty on any failure; each child gets the 1.0 s timeout.
std::vector<platform::AXElement> rescueReadChildren(const AXReadContext& context, const platform::AXElement& element,
                                                    bool visibleOnly);
// True only when the question succeeded and the answer is yes.
bool rescueReadSettable(const AXReadContext& context, std::string_view attribute, const platform::AXElement& element);

// An accessibility error that only means the attribute is not there (no value, or unsupported).
inline bool isAbsentAttributeError(platform::AXError error) {
    return error == platform::AXError::noValue || error == platform::AXError::attributeUnsupported;
}

} // namespace orvane
