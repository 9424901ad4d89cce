/*
 * Implements the process-wide delivery services on top of one DeliveryContext built from the ports
 * and channel defaults. The constructor builds the re-paste monitor, the deferred clipboard
 * restore and the wedge tracker after that context, and the first two read from it. Command-V
 * passes through its refusals in a fixed order, and the token is marked dispatched only after the
 * keystroke is actually posted. The ChatGPT Classic and Finder tests check the captured target
 * first and then the frontmost application. The snapshot read and the early-landing watch hand
 * this object's context to free functions.
 */
#include "orvane/injection/routes/TextDeliveryServices.h"

#include "concurrency/Runtime.h"
#include "orvane/injection/rescues/ElectronAXWarmupService.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/routes/ClipboardEarlyLandingWatch.h"
#include "orvane/injection/routes/SyntheticKeystrokes.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InsertionSnapshotReader.h"
#include "orvane/records/TextOptions.h"
#include "platform/Process.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {} // namespace

// Members are initialised in declaration order, and context_ is declared first, so repasteMonitor_
// (through its logger) and deferredRestore_ see a finished context.
TextDeliveryServices::TextDeliveryServices(const InjectionPorts& ports, const ChannelDefaults& defaults,
                                           InjectionRescues& rescues, Configuration configuration)
    : context_(DeliveryContext::from(ports, defaults)), rescues_(rescues), configuration_(configuration),
      repasteMonitor_(ports.keyboard, ports.workspace, ports.runtime.main(), context_.logger),
      deferredRestore_(DeferredClipboardRestore::make(DeferredClipboardRestore::environmentFor(context_))),
      wedgeTracker_(ports.runtime.clocks()) {}

TextDeliveryConfiguration TextDeliveryConfiguration::fromInfo(const platform::Process& process) {
    TextDeliveryConfiguration configuration;
    configuration.clipboardSkipRestoreDefault = process.infoBool(kClipboardSkipRestoreDefaultInfoKey);
    configuration.telegramWebHost = process.infoString(kTelegramWebHostInfoKey);
    return configuration;
}

std::optional<InsertionFormattingSnapshot>
TextDeliveryServices::readInsertionSnapshot(const DictationTextStylePreferences& textStyle,
                                            InsertionSnapshotCaptureReason& reason, concurrency::UptimeInstant start,
                                            TextInjectionService& service) {
    // Passes the always-lowercase preference and the configured web host of the messenger to the
    // shared reader.
    auto read = orvane::readInsertionSnapshot(context_, service, textStyle.alwaysLowercase, start,
                                              configuration_.telegramWebHost);
    // The reason out-parameter is set on every call, including when no snapshot comes back.
    reason = read.reason;
    return std::move(read.snapshot);
}

bool TextDeliveryServices::frontmostIsElectronBuild(const platform::RunningApplication& front) const {
    // When the flag check fails, the rescues' detection is never consulted and the build counts as
    // native.
    return flagOnUnlessStored(context_.defaults, injection_flag_key::electronAutoDetect) &&
           rescues_.isElectronApp(ElectronAXWarmupService::detectionLocation(front), front.bundleIdentifier);
}

CommandVDispatch
TextDeliveryServices::sendSyntheticCommandV(std::optional<std::int64_t> sourceTag,
                                            const std::shared_ptr<InjectionCancellationToken>& cancellationToken,
                                            KeystrokeReceiver receiver) {
    // A cancelled token refuses before any workspace query, with nothing logged and no keystroke.
    if (cancellationToken && cancellationToken->isCancelled) {
        return std::unexpected(CommandVFailure::refused);
    }
    // With no frontmost application known, neither host refusal applies and the keystroke is
    // posted.
    if (const auto front = context_.workspace.frontmostApplication()) {
        // Only the native build of this family is refused; a detected web-runtime build of the
        // same family passes through.
        if (isInHostFamily(HostFamily::chatGPTClassic, front->bundleIdentifier) && !frontmostIsElectronBuild(*front)) {
            context_.logger.error("Synthetic Cmd-V refused for native ChatGPT Classic");
            return std::unexpected(CommandVFailure::refused);
        }
        if (isInHostFamily(HostFamily::fileManager, front->bundleIdentifier)) {
            context_.logger.error("Synthetic Cmd-V refused for Finder");
            return std::unexpected(CommandVFailure::refused);
        }
    }
    // A secure-input failure keeps its own kind, and every other key-post failure becomes
    // notPosted.
    if (const auto posted = postSyntheticCommandV(context_.keyboard, context_.clocks(), sourceTag, receiver); !posted) {
        return std::unexpected(posted.error() == platform::KeyPostFailure::secureInput ? CommandVFailure::secureInput
                                                                                       : CommandVFailure::notPosted);
    }
    // Set only after a successful post, so a refused or failed Command-V leaves deliveryDispatched
    // as it was.
    if (cancellationToken) {
        cancellationToken->deliveryDispatched = true;
    }
    return {};
}

// Either the target or the frontmost application: a replay brings the target forward only after this test, so a host
// in front blocks it too.
bool TextDeliveryServices::isNativeChatGPTClassicTarget(const FocusedElementCapture* target) {
    // The captured target is judged by its own isElectronBundle flag, while the frontmost fallback
    // uses live detection.
    if (target && isInHostFamily(HostFamily::chatGPTClassic, target->bundleIdentifier) && !target->isElectronBundle) {
        return true;
    }
    const auto front = context_.workspace.frontmostApplication();
    return front && isInHostFamily(HostFamily::chatGPTClassic, front->bundleIdentifier) &&
           !frontmostIsElectronBuild(*front);
}

// The same two-step test as above, with no web-runtime exception for the file manager.
bool TextDeliveryServices::isFinderTarget(const FocusedElementCapture* target) {
    if (target && isInHostFamily(HostFamily::fileManager, target->bundleIdentifier)) {
        return true;
    }
    const auto front = context_.workspace.frontmostApplication();
    return front && isInHostFamily(HostFamily::fileManager, front->bundleIdentifier);
}

concurrency::Task<void> TextDeliveryServices::runEarlyLandingWatch(EarlyLandingWatch watch) {
    // The watch is moved into the runner together with the context's read context.
    return runClipboardEarlyLandingWatch(context_.readContext(), std::move(watch));
}

} // namespace orvane
