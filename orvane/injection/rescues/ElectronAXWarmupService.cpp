#include "orvane/injection/rescues/ElectronAXWarmupService.h"

#include "concurrency/Clocks.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

// Both caches are emptied whole once they hold this many entries: cheap, and a re-warm or re-detection costs little.
constexpr std::size_t kWarmupCacheLimit = 128;

} // namespace

ElectronAXWarmupService::ElectronAXWarmupService(platform::Accessibility& accessibility,
                                                 const platform::Workspace& workspace,
                                                 const concurrency::Clocks& clocks, const ChannelDefaults& defaults,
                                                 platform::Logger logger)
    : accessibility_(accessibility), workspace_(workspace), clocks_(clocks), defaults_(defaults),
      logger_(std::move(logger)) {}

const HostFamilySet& ElectronAXWarmupService::warmupBundleIDs() {
    static const HostFamilySet kBundles{
        HostFamily::codex,          HostFamily::chatGPTClassic,  HostFamily::claude,
        HostFamily::teamChat,       HostFamily::cursor,          HostFamily::vsCode,
        HostFamily::vsCodeInsiders, HostFamily::chromiumBrowser, HostFamily::noteEditor};
    return kBundles;
}

const HostFamilySet& ElectronAXWarmupService::chromiumBundleIDs() {
    return chromiumBrowserHosts();
}

bool ElectronAXWarmupService::isWarmupCandidate(const std::optional<std::string>& bundle) const {
    if (!bundle) {
        return false;
    }
    if (warmupBundleIDs().contains(*bundle)) {
        return true;
    }
    return isInHostFamily(HostFamily::discord, *bundle) && discordSmartInsertionEnabled(defaults_);
}

bool ElectronAXWarmupService::shouldInvalidateWarmup(const std::optional<std::string>& bundle,
                                                     const std::optional<std::string>& role) const {
    if (!isWarmupCandidate(bundle)) {
        return false;
    }
    return !role || AccessibilityRescue::rescueTriggerRoles().contains(*role);
}

void ElectronAXWarmupService::rememberWarmedProcess(std::int32_t pid) {
    if (warmedProcessIDs_.contains(pid)) {
        return;
    }
    if (warmedProcessIDs_.size() >= kWarmupCacheLimit) {
        warmedProcessIDs_.clear();
    }
    warmedProcessIDs_.insert(pid);
}

void ElectronAXWarmupService::forgetWarmedProcess(std::int32_t pid) {
    warmedProcessIDs_.erase(pid);
}

std::optional<AXWarmupOutcome> ElectronAXWarmupService::warmUp(const platform::AXElement& application, std::int32_t pid,
                                                               const std::optional<std::string>& bundle) {
    if (!electronAXWarmupEnabled(defaults_) || !isWarmupCandidate(bundle)) {
        return std::nullopt;
    }
    if (warmedProcessIDs_.contains(pid)) {
        logger_.info("AX warmup", {{"bundle", bundle}, {"pid", pid}, {"cache_hit", "yes"}});
        return AXWarmupOutcome{bundle, pid, std::nullopt, std::nullopt, 0, true};
    }
    const auto start = clocks_.continuousNow();
    const auto error = accessibility_.setAttributeValue(application, platform::ax_attribute::manualAccessibility, true);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clocks_.continuousNow() - start).count();
    if (error == platform::AXError::success) {
        rememberWarmedProcess(pid);
    }
    logger_.info("AX warmup", {{"bundle", bundle},
                               {"pid", pid},
                               {"manual_err", platform::axErrorCode(error)},
                               {"elapsed_ms", elapsedMs},
                               {"cache_hit", "no"}});
    return AXWarmupOutcome{bundle, pid, error, std::nullopt, elapsedMs, false};
}

bool ElectronAXWarmupService::isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                                            const std::optional<std::string>& bundle) {
    if (!bundleLocation) {
        return false;
    }
    const auto key = bundleLocation->string();
    if (const auto cached = electronDetectionCache_.find(key); cached != electronDetectionCache_.end()) {
        return cached->second;
    }
    const bool electron = workspace_.fileExists(*bundleLocation / "Contents/Frameworks/Electron Framework.framework") ||
                          workspace_.fileExists(*bundleLocation / "Contents/Resources/app.asar") ||
                          workspace_.fileExists(*bundleLocation / "resources/app.asar");
    if (electronDetectionCache_.size() >= kWarmupCacheLimit) {
        electronDetectionCache_.clear();
    }
    electronDetectionCache_.emplace(key, electron);
    if (electron) {
        logger_.debug("Electron auto-detect: classified as Electron-based", {{"bundle", bundle}});
    }
    return electron;
}

std::optional<std::filesystem::path>
ElectronAXWarmupService::detectionLocation(const platform::RunningApplication& application) {
    const bool desktopEntry = application.bundlePath && application.bundlePath->extension() == ".desktop";
    if ((desktopEntry || !application.bundlePath) && application.executablePath) {
        return application.executablePath->parent_path();
    }
    return application.bundlePath;
}

} // namespace orvane
