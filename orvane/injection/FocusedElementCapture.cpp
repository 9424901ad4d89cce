/*
 * Gives the capture's derived views: a one-line log summary with placeholders for missing fields,
 * the secure-field test, the press-time role preferred over the repaired one, and the host test by
 * bundle set or application name.
 */
#include "orvane/injection/FocusedElementCapture.h"

#include <set>
#include <string_view>

namespace orvane {
namespace {

constexpr std::string_view kSecureTextField = "AXSecureTextField";

const std::set<std::string, std::less<>>& electronOrChromiumHostBundles() {
    // Built once on first use; the transparent comparator lets contains() take a std::string
    // without building a new key.
    static const std::set<std::string, std::less<>> kBundles = {
        "com.openai.codex",
        "com.openai.chat",
        "com.anthropic.claudefordesktop",
        "com.todesktop.230313mzl4w4u92",
        "com.microsoft.VSCode",
        "com.google.Chrome",
        "com.google.Chrome.canary",
        "com.google.Chrome.beta",
        "com.google.Chrome.dev",
        "com.microsoft.edgemac",
        "com.brave.Browser",
        "company.thebrowser.Browser",
        "org.chromium.Chromium",
        "com.gologin.orbita",
    };
    return kBundles;
}

} // namespace

std::string FocusedElementCapture::logSummary() const {
    // Space, middle dot, space.
    constexpr std::string_view kSeparator = " \u00B7 ";
    std::string summary = applicationName;
    summary.append(kSeparator).append(role.value_or("unknown role"));
    summary.append(kSeparator).append(subrole.value_or("no subrole"));
    summary.append(kSeparator).append(bundleIdentifier.value_or("unknown bundle"));
    return summary;
}

bool FocusedElementCapture::isSecureTextField() const {
    // An empty optional never equals the string, so a missing role or subrole cannot match.
    return role == kSecureTextField || subrole == kSecureTextField;
}

const std::optional<std::string>& FocusedElementCapture::pressRoleOrRole() const {
    // Returns a reference into this capture, valid only while the capture lives.
    return osReportedPressRole ? osReportedPressRole : role;
}

bool FocusedElementCapture::isElectronOrChromiumHost() const {
    if (bundleIdentifier && electronOrChromiumHostBundles().contains(*bundleIdentifier)) {
        return true;
    }
    // Exact, case-sensitive names, so a host whose bundle is unknown or absent from the set can
    // still match.
    return applicationName == "Codex" || applicationName == "Claude" || applicationName == "ChatGPT";
}

} // namespace orvane
