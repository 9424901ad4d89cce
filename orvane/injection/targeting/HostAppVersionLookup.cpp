/*
 * Answers the short version string of the application behind a process identifier, keeping one
 * token per pid until that pid's bundle location or launch date changes. versionToken looks up the
 * running application and returns a cached token when CacheEntry::matches accepts it. Otherwise it
 * reads the bundle's Info.plist through readInfoPlist, extracts the token with shortVersionToken,
 * and stores the result.
 */
#include "orvane/injection/targeting/HostAppVersionLookup.h"

#include "platform/Workspace.h"

namespace orvane {
namespace {
constexpr std::string_view kVersionLookupNil = "nil";
}

bool HostAppVersionLookup::CacheEntry::matches(
    const std::optional<std::filesystem::path>& currentBundleURL,
    const std::optional<std::chrono::system_clock::time_point>& currentLaunchDate) const {
    // Without a launch date on either side a reused pid cannot be told apart, so the entry counts
    // as stale and the plist is read again.
    if (!currentLaunchDate || !launchDate) {
        return false;
    }
    if (bundleURL.has_value() != currentBundleURL.has_value()) {
        return false;
    }
    if (bundleURL && *bundleURL != *currentBundleURL) {
        return false;
    }
    return *launchDate == *currentLaunchDate;
}

std::string HostAppVersionLookup::versionToken(std::optional<std::int32_t> processIdentifier) {
    if (!processIdentifier || *processIdentifier < 1) {
        return std::string(kVersionLookupNil);
    }
    const auto pid = *processIdentifier;
    const auto running = workspace_.runningApplication(pid);
    const auto bundleURL = running ? running->bundlePath : std::nullopt;
    const auto launchDate = running ? running->launchDate : std::nullopt;
    if (const auto cached = cache_.find(pid); cached != cache_.end() && cached->second.matches(bundleURL, launchDate)) {
        return cached->second.token;
    }
    std::string token(kVersionLookupNil);
    if (running && bundleURL) {
        token = shortVersionToken(readInfoPlist(*bundleURL));
    }
    // Once 64 entries are held, the next store empties the whole map instead of evicting one, even
    // when it only refreshes a pid already cached.
    if (cache_.size() > kCapacity - 1) {
        cache_.clear();
    }
    cache_.insert_or_assign(pid, CacheEntry{bundleURL, launchDate, token});
    return token;
}

std::optional<platform::PropertyValue::Dictionary>
HostAppVersionLookup::readInfoPlist(const std::filesystem::path& bundleURL) const {
    const auto info = workspace_.readPropertyList(bundleURL / "Contents/Info.plist");
    if (!info || !info->asDictionary()) {
        return std::nullopt;
    }
    return *info->asDictionary();
}

std::string HostAppVersionLookup::shortVersionToken(const std::optional<platform::PropertyValue::Dictionary>& info) {
    if (!info || info->empty()) {
        return std::string(kVersionLookupNil);
    }
    const auto entry = info->find("CFBundleShortVersionString");
    if (entry == info->end() || !entry->second.asString() || entry->second.asString()->empty()) {
        return std::string(kVersionLookupNil);
    }
    return *entry->second.asString();
}

} // namespace orvane
