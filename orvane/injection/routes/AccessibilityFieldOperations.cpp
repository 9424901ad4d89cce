/*
 * Provides accessibility helpers for the paste routes. They check that a value can be set, place a
 * caret, and read the focused text field's length and caret only when its value, selection and
 * character count agree. They also compare the frontmost application with the target and gate one
 * window-focus fast path.
 */
#include "orvane/injection/routes/AccessibilityFieldOperations.h"

#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"

#include <algorithm>

namespace orvane {
namespace {

// A 0.25 s timeout applied to the application and its focused element before they are read.
constexpr float kFieldMetricsTimeoutSeconds = 0.25f;

} // namespace

// An unreadable enabled attribute counts as enabled; only an explicit `false` rejects the element.
bool axValueIsSettable(const AXReadContext& context, const platform::AXElement& element) {
    const auto settable = context.accessibility.isAttributeSettable(element, platform::ax_attribute::value);
    if (!settable || !*settable) {
        return false;
    }
    return axBoolAttribute(context, platform::ax_attribute::enabled, element) != false;
}

void axPlaceCaret(platform::Accessibility& accessibility, const platform::AXElement& element, std::int64_t location) {
    // A negative location is clamped to 0, and the range length is 0, so this places a caret
    // rather than selecting text.
    const platform::AXTextRange caret{std::max<std::int64_t>(location, 0), 0};
    // Focus is requested both before and after the selection write, and every error is ignored.
    static_cast<void>(accessibility.setAttributeValue(element, platform::ax_attribute::focused, true));
    static_cast<void>(accessibility.setAttributeValue(element, platform::ax_attribute::selectedTextRange, caret));
    static_cast<void>(accessibility.setAttributeValue(element, platform::ax_attribute::focused, true));
}

std::optional<std::pair<std::int64_t, std::int64_t>> focusedTextFieldLengthAndCaret(const AXReadContext& context,
                                                                                    std::int32_t pid) {
    auto& accessibility = context.accessibility;
    const auto application = accessibility.applicationElement(pid);
    static_cast<void>(accessibility.setMessagingTimeout(application, kFieldMetricsTimeoutSeconds));
    const auto focused = axElementAttribute(context, platform::ax_attribute::focusedUIElement, application);
    if (!focused) {
        return std::nullopt;
    }
    static_cast<void>(accessibility.setMessagingTimeout(*focused, kFieldMetricsTimeoutSeconds));
    const auto role = axStringAttribute(context, platform::ax_attribute::role, *focused);
    // Only roles in the classifier's editable set are measured.
    if (!role || !HostSurfaceClassifier::editableRoleSet().contains(*role)) {
        return std::nullopt;
    }
    const auto value = axStringAttribute(context, platform::ax_attribute::value, *focused);
    const auto selection = axSelectedTextRange(context, *focused);
    const auto count = axIntegerAttribute(context, platform::ax_attribute::numberOfCharacters, *focused);
    // The value is measured in UTF-16 units to match AXNumberOfCharacters. Example: "héllo" is 6
    // UTF-8 bytes but 5 units, so a count of 5 passes, while an emoji counts as 2 units. Any
    // mismatch or unreadable attribute yields none.
    if (!value || !selection || !count || *count != static_cast<std::int64_t>(utf16FromUtf8(*value).size())) {
        return std::nullopt;
    }
    // An empty field is accepted only with the selection at location 0 and length 0.
    if (*count == 0 && (selection->location != 0 || selection->length != 0)) {
        return std::nullopt;
    }
    // The selection length is dropped; only the count and the caret location are returned.
    return std::pair{*count, selection->location};
}

bool frontmostMatchesTarget(std::optional<std::int32_t> frontmostPid,
                            const std::optional<std::string>& frontmostBundleIdentifier, std::int32_t targetPid,
                            const std::optional<std::string>& targetBundleIdentifier) {
    // A missing frontmost pid never matches.
    if (!frontmostPid || *frontmostPid != targetPid) {
        return false;
    }
    // The identifiers are compared as optionals, so two absent identifiers match, but an absent
    // one never matches a present one.
    return frontmostBundleIdentifier == targetBundleIdentifier;
}

bool isCodexWindowFocusFastPath(const std::optional<std::string>& bundleIdentifier,
                                const std::optional<std::string>& role, bool condition, bool blindFastPathEnabled,
                                bool forceSyntheticPasteEnabled) {
    // Both flags must be on before the host family, role and condition are looked at.
    if (!blindFastPathEnabled || !forceSyntheticPasteEnabled) {
        return false;
    }
    // The role must be exactly "AXWindow", and `condition` must also hold.
    return isInHostFamily(HostFamily::codex, bundleIdentifier) && role == "AXWindow" && condition;
}

} // namespace orvane
