/*
 * Builds the flat diagnostic field maps for a captured target. Two fixed role sets drive the role
 * classifiers. captureRoleFields and captureProvenanceFields produce the "cap_" fields.
 * electronDiagnosticFields adds the "electron_diag_" fields from one timed accessibility read of
 * the application and from the workspace's running-application record. Later additions use
 * insert_or_assign, so a key written earlier is overwritten rather than kept twice. No step reads
 * the field's text.
 */
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"

#include "concurrency/Clocks.h"
#include "platform/Workspace.h"

#include <chrono>

namespace orvane {
namespace {

using StringSet = std::set<std::string, std::less<>>;

// Roles counted as editable text, shared by supportRoleClass and electronRoleShape; as a
// function-local static the set is built on first use and then reused.
const StringSet& diagnosticEditableRoles() {
    static const StringSet kRoles = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
    return kRoles;
}

// Contains AXWindow and AXApplication too, but supportRoleClass tests those two first, so there it
// decides "container" only for AXWebArea and AXGroup; captureRoleFields uses the full set for
// substitute eligibility.
const StringSet& containerRoles() {
    static const StringSet kRoles = {"AXWindow", "AXWebArea", "AXApplication", "AXGroup"};
    return kRoles;
}

// An absent text shows as the literal "nil"; a present but empty string stays empty.
std::string orNil(const std::optional<std::string>& text) {
    return text.value_or("nil");
}

// Reads CFBundleShortVersionString from the bundle's Contents/Info.plist; a missing or unreadable
// file, a non-dictionary root, a missing key or a non-string value each give nullopt, and the
// caller then leaves the version field out.
std::optional<std::string> shortVersion(const platform::Workspace& workspace, const std::filesystem::path& bundle) {
    const auto info = workspace.readPropertyList(bundle / "Contents" / "Info.plist");
    if (!info) {
        return std::nullopt;
    }
    const auto* dictionary = info->asDictionary();
    if (!dictionary) {
        return std::nullopt;
    }
    const auto entry = dictionary->find("CFBundleShortVersionString");
    if (entry == dictionary->end() || !entry->second.asString()) {
        return std::nullopt;
    }
    return *entry->second.asString();
}

// A boolean is shown as is, a number as "true" when non-zero (1 gives "true", 0 gives "false"); a
// failed read or any other value type gives "n/a".
std::string manualAccessibilityValue(const platform::AXResult<platform::AXValue>& read) {
    if (!read) {
        return "n/a";
    }
    if (const auto flag = read->asBool()) {
        return *flag ? "true" : "false";
    }
    if (const auto number = read->asNumber()) {
        return *number != 0 ? "true" : "false";
    }
    return "n/a";
}

} // namespace

// Order matters: editable roles first, then window and application, and only then the container
// set that also holds those two, so "AXWindow" yields "window", never "container".
std::string_view supportRoleClass(const std::optional<std::string>& role) {
    if (!role) {
        return "none";
    }
    if (diagnosticEditableRoles().contains(*role)) {
        return "field";
    }
    if (*role == "AXWindow" || *role == "AXApplication") {
        return "window";
    }
    if (containerRoles().contains(*role)) {
        return "container";
    }
    return "other";
}

// Unlike supportRoleClass, an empty role counts as "nil" and AXScrollArea is container-shaped; the
// shape sets and the editable roles do not overlap.
std::string_view electronRoleShape(const std::optional<std::string>& role) {
    if (!role || role->empty()) {
        return "nil";
    }
    if (*role == "AXWindow" || *role == "AXApplication") {
        return "window_shaped";
    }
    if (*role == "AXWebArea" || *role == "AXGroup" || *role == "AXScrollArea") {
        return "container_shaped";
    }
    if (diagnosticEditableRoles().contains(*role)) {
        return "text_shaped";
    }
    return "other";
}

DiagnosticFields captureRoleFields(const std::optional<std::string>& role,
                                   const std::optional<std::string>& bundleIdentifier) {
    // All three are needed: a role, a bundle in the Safari family, and a role from the container
    // set; an AXTextArea in Safari therefore gives "false".
    const bool substituteEligible =
        role && isInHostFamily(HostFamily::safari, bundleIdentifier) && containerRoles().contains(*role);
    return {
        {"cap_captured_role", orNil(role)},
        {"cap_captured_role_class", std::string(supportRoleClass(role))},
        {"cap_substitute_eligible", substituteEligible ? "true" : "false"},
    };
}

DiagnosticFields captureProvenanceFields(const FocusedElementCapture* capture) {
    // The placeholders equal what captureRoleFields yields for a missing role ("nil", "none",
    // "false"), so records with and without a capture share the same keys.
    if (!capture) {
        return {
            {"cap_captured_role", "nil"},
            {"cap_captured_role_class", "none"},
            {"cap_substitute_eligible", "false"},
            {"cap_capture_provenance", "none"},
        };
    }
    // The role first read at capture, before any retry or rescue replaced the element, is
    // preferred over the final role when it exists.
    auto fields = captureRoleFields(capture->pressRoleOrRole(), capture->bundleIdentifier);
    fields.insert_or_assign("cap_capture_provenance", std::string(rawValue(capture->provenance)));
    return fields;
}

DiagnosticFields electronDiagnosticFields(const AXReadContext& context, const platform::Workspace& workspace,
                                          const FocusedElementCapture& capture, std::string_view reason) {
    DiagnosticFields fields{
        {"electron_diag_reason", std::string(reason)},
        {"electron_diag_role_class", std::string(electronRoleShape(capture.role))},
        {"electron_diag_captured_role", orNil(capture.role)},
        {"electron_diag_is_electron", capture.isElectronBundle ? "true" : "false"},
    };
    // One timed read on the application element; success maps to the code of AXError::success, a
    // failure to its own error, so the error field always holds a number.
    const auto manual =
        timedAXCopyAttributeValue(context, capture.application, platform::ax_attribute::manualAccessibility);
    const auto error = manual ? platform::AXError::success : manual.error();
    fields.insert_or_assign("electron_diag_manual_ax_err", std::to_string(platform::axErrorCode(error)));
    fields.insert_or_assign("electron_diag_manual_ax_value", manualAccessibilityValue(manual));

    // A process that exited since the capture leaves both out.
    const auto running = workspace.runningApplication(capture.processIdentifier);
    if (!running) {
        return fields;
    }
    if (running->launchDate) {
        // Age is measured on the context's wall clock and truncated to whole seconds by
        // duration_cast; 90.7 s after launch gives "90".
        const auto age = context.clocks.wallNow() - *running->launchDate;
        fields.insert_or_assign("electron_diag_cold_launch_secs",
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(age).count()));
    }
    // The version is added only when both the bundle path and a readable version exist.
    if (running->bundlePath) {
        if (auto version = shortVersion(workspace, *running->bundlePath)) {
            fields.insert_or_assign("electron_diag_app_version", std::move(*version));
        }
    }
    return fields;
}

} // namespace orvane
