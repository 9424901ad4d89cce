/*
 * Gathers the running application's identity from the platform process and file system, reducing
 * every text to a bounded version string or to nothing. The build joins the bundle version with a
 * short prefix of the source revision. The installation location is decided from the resolved
 * bundle path by tests in a fixed order, translocation first. A value that fails its check stays
 * absent; the rest of the identity is still filled.
 */
#include "orvane/diagnostics/evidence/AppProcessIdentity.h"

#include "orvane/foundation/TextChecks.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::size_t kLongestVersionText = 64;
constexpr std::size_t kRevisionLength = 40;
constexpr std::size_t kRevisionPrefixLength = 12;
constexpr std::string_view kTranslocationComponent = "AppTranslocation";

// Accepts only a full revision of 40 lower-case hexadecimal digits; upper case or a shorter
// revision is rejected.
bool isRevision(std::string_view text) {
    return text.size() == kRevisionLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

const std::string* infoText(const platform::PropertyValue::Dictionary& info, std::string_view key) {
    const auto it = info.find(key);
    return it == info.end() ? nullptr : it->second.asString();
}

bool hasTranslocationComponent(const std::filesystem::path& bundlePath) {
    // The path is normalized first, so "." and ".." steps cannot add or hide the component. Whole
    // components are compared, so a folder named "AppTranslocationOld" does not match.
    const auto standardized = bundlePath.lexically_normal();
    return std::any_of(standardized.begin(), standardized.end(),
                       [](const std::filesystem::path& component) { return component == kTranslocationComponent; });
}

} // namespace

std::optional<std::string> boundedVersionString(std::optional<std::string_view> text) {
    // Rejects empty text, and anything over 64 bytes, before the character scan.
    if (!text || text->empty() || text->size() > kLongestVersionText || containsNonVersionCharacter(*text)) {
        return std::nullopt;
    }
    return std::string(*text);
}

std::optional<std::string> appBuildIdentifier(const std::optional<platform::PropertyValue::Dictionary>& info) {
    if (!info) {
        return std::nullopt;
    }
    const std::string* version = infoText(*info, "CFBundleVersion");
    auto build = boundedVersionString(version ? std::optional<std::string_view>(*version) : std::nullopt);
    if (!build) {
        return std::nullopt;
    }
    const std::string* revision = infoText(*info, "TavrinSourceGitSHA");
    if (revision && isRevision(*revision)) {
        // The joined text is checked again as a version text; build "1234" with a valid revision
        // gives "1234-" plus the revision's first 12 digits, 17 bytes in all.
        return boundedVersionString(*build + "-" + revision->substr(0, kRevisionPrefixLength));
    }
    return build;
}

InstallationLocation classifyInstallationLocation(const std::filesystem::path& bundlePath,
                                                  const std::filesystem::path& homeDirectory,
                                                  const platform::FileSystem& fileSystem) {
    // Tested before the prefixes, so a translocated bundle is reported as such wherever its path
    // lies.
    if (hasTranslocationComponent(bundlePath)) {
        return InstallationLocation::appTranslocation;
    }
    const std::string path = bundlePath.string();
    // The trailing slash keeps "/ApplicationsOld/" from matching.
    if (path.starts_with("/Applications/")) {
        return InstallationLocation::systemApplications;
    }
    // The home folder is resolved like the bundle path so both compare in the same form; if that
    // fails, the given home is used as is.
    const auto resolvedHome = fileSystem.realPath(homeDirectory);
    const std::string home = resolvedHome ? resolvedHome->string() : homeDirectory.string();
    // With home "/Users/me", "/Users/me/Applications/Tool.app" is a user install.
    if (path.starts_with(home + "/Applications/")) {
        return InstallationLocation::userApplications;
    }
    if (path.starts_with("/Volumes/")) {
        return InstallationLocation::mountedVolume;
    }
    return InstallationLocation::other;
}

AppProcessIdentity currentAppProcessIdentity(const platform::Process& process, const platform::FileSystem& fileSystem) {
    AppProcessIdentity identity;
    // Identifiers below 1 are left absent.
    if (const int pid = process.processId(); pid >= 1) {
        identity.processIdentifier = pid;
    }
    const auto version = process.infoString("CFBundleShortVersionString");
    identity.appVersion = boundedVersionString(version ? std::optional<std::string_view>(*version) : std::nullopt);
    identity.appBuild = appBuildIdentifier(process.infoDictionary());
    // A bundle path that cannot be resolved keeps the default location, other.
    if (const auto bundle = fileSystem.realPath(process.bundlePath())) {
        identity.installationLocation = classifyInstallationLocation(*bundle, process.homeDirectory(), fileSystem);
    }
    return identity;
}

} // namespace orvane
