/*
 * Answers, without ever failing, where the running bundle lives and whether an installed copy
 * exists. currentSource resolves the bundle path and derives translocation from its components and
 * read-only state from its volume; helpReason turns that Source into a reason for installation
 * help. installedCopyURL looks for a same-named bundle in the applications folder and accepts it
 * only once its identifier, executable name and executable location pass. Every failure becomes an
 * empty or unknown value.
 */
#include "orvane/shell/runtime/AppInstallationPolicy.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/PropertyValue.h"
#include "platform/Workspace.h"

namespace orvane {

namespace {

// Links resolved where the disk allows; the path as given otherwise, as a lenient resolution does.
std::filesystem::path resolvedOrGiven(const platform::FileSystem& fileSystem, const std::filesystem::path& path) {
    // E.g. an unresolvable "/Applications/./Foo.app" is compared as "/Applications/Foo.app".
    auto resolved = fileSystem.realPath(path);
    return resolved ? *resolved : path.lexically_normal();
}

// Rejects names that could climb out of or leave the executable folder: "Foo" passes, ".." and
// "bin/Foo" fail.
bool isPlainExecutableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

const std::string* infoText(const platform::PropertyValue::Dictionary& info, std::string_view key) {
    // A missing key gives null; otherwise the result is the value's asString.
    const auto found = info.find(key);
    return found == info.end() ? nullptr : found->second.asString();
}

} // namespace

// Anything that is not acquired or held, including an out-of-range value, falls through to
// "unavailable".
std::string_view rawValue(AppInstallationPolicy::LeaseDisposition disposition) {
    switch (disposition) {
    case AppInstallationPolicy::LeaseDisposition::acquired:
        return "acquired";
    case AppInstallationPolicy::LeaseDisposition::held:
        return "held";
    case AppInstallationPolicy::LeaseDisposition::unavailable:
        break;
    }
    return "unavailable";
}

bool AppInstallationPolicy::isTranslocatedPath(const std::filesystem::path& path) {
    // Whole components are compared, so a folder named "MyAppTranslocation" does not count.
    for (const auto& component : path.lexically_normal())
        if (component == kTranslocationComponent)
            return true;
    return false;
}

AppInstallationPolicy::Source AppInstallationPolicy::currentSource(const platform::Process& process,
                                                                   const platform::FileSystem& fileSystem) {
    const auto resolved = fileSystem.realPath(process.bundlePath());
    // An unresolvable bundle path gives a default Source: no path, not translocated, read-only
    // state unknown.
    if (!resolved)
        return Source{};
    return Source{.canonicalPath = resolved->string(),
                  .isTranslocated = isTranslocatedPath(*resolved),
                  .isReadOnly = isReadOnlyVolume(fileSystem, *resolved)};
}

std::optional<bool> AppInstallationPolicy::isReadOnlyVolume(const platform::FileSystem& fileSystem,
                                                            const std::filesystem::path& path) {
    return fileSystem.isReadOnlyVolume(path);
}

std::optional<AppInstallationPolicy::HelpReason> AppInstallationPolicy::helpReason(const Source& source) {
    if (source.isTranslocated)
        return HelpReason::translocated;
    // Comparing the optional with true makes an unknown state count as not read-only.
    if (source.isReadOnly == true)
        return HelpReason::readOnly;
    return std::nullopt;
}

std::optional<std::filesystem::path>
AppInstallationPolicy::installedCopyURL(const platform::Workspace& workspace, const platform::FileSystem& fileSystem,
                                        const std::filesystem::path& bundleURL,
                                        std::optional<std::string_view> bundleIdentifier,
                                        const std::filesystem::path& applicationsDirectory) {
    if (!bundleIdentifier)
        return std::nullopt;
    // A trailing slash leaves an empty filename, so "/Volumes/X/Foo.app/" falls back to
    // "/Volumes/X/Foo.app".
    const std::filesystem::path bundle = bundleURL.has_filename() ? bundleURL : bundleURL.parent_path();
    const std::filesystem::path candidate = applicationsDirectory / bundle.filename();
    const std::filesystem::path resolvedCandidate = resolvedOrGiven(fileSystem, candidate);
    // The same resolved location means the candidate is the running bundle itself.
    if (resolvedCandidate == resolvedOrGiven(fileSystem, bundle))
        return std::nullopt;

    const auto plist = workspace.readPropertyList(candidate / "Contents" / "Info.plist");
    if (!plist)
        return std::nullopt;
    const auto* info = plist->asDictionary();
    if (!info)
        return std::nullopt;
    const std::string* identifier = infoText(*info, "CFBundleIdentifier");
    if (!identifier || *identifier != *bundleIdentifier)
        return std::nullopt;
    const std::string* executableName = infoText(*info, "CFBundleExecutable");
    if (!executableName || !isPlainExecutableName(*executableName))
        return std::nullopt;

    const std::filesystem::path executable = candidate / "Contents" / "MacOS" / *executableName;
    const std::string executableFolder = resolvedCandidate.string() + "/Contents/MacOS/";
    // The resolved executable must stay under the resolved copy's MacOS folder, so a link pointing
    // outside is refused.
    if (!resolvedOrGiven(fileSystem, executable).string().starts_with(executableFolder))
        return std::nullopt;
    bool isDirectory = false;
    if (!workspace.isExecutableFile(executable) || !workspace.fileExists(executable, &isDirectory) || isDirectory)
        return std::nullopt;
    return candidate;
}

} // namespace orvane
