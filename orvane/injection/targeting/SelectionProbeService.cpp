/*
 * Finds the text selected in the focused target at press time. The result is a
 * SelectionProbeResult of selected text, no selection, or an inconclusive or skipped probe with a
 * reason. startAtPress checks the session state and the capture's eligibility, then spawns probe
 * on the main executor with a weak hold on the service. probe reads the target's primary selection
 * when that port exists. Otherwise it snapshots the clipboard and writes a random sentinel, posts
 * Command-C, and polls the change count until it moves or the budget runs out. It then reads the
 * copied string and restores the snapshot.
 */
#include "orvane/injection/targeting/SelectionProbeService.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Error.h"
#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/routes/PasteboardSnapshot.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "orvane/injection/targeting/PasswordManagerBundles.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Crypto.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/PrimarySelection.h"

namespace orvane {
namespace {

// The native desktop application of an AI chat service: Command-C there may copy a whole conversation.

std::string_view probeRestoreLabel(PasteboardRestoreResult result) {
    // Log labels for the restore outcome; a value outside the enumerators reads as nothing.
    switch (result) {
    case PasteboardRestoreResult::restored:
        return "restored";
    case PasteboardRestoreResult::skippedBecauseClipboardChanged:
        return "skipped_changed";
    case PasteboardRestoreResult::nothingToRestore:
        return "nothing";
    case PasteboardRestoreResult::writeRefused:
        return "write_refused";
    }
    return "nothing";
}

// notAttempted and inconclusive share the label inconclusive; only the primary-selection path also
// logs the reason for inconclusive results.
std::string_view probeResultLabel(const SelectionProbeResult& result) {
    switch (result.kind) {
    case SelectionProbeResult::Kind::selected:
        return "selected";
    case SelectionProbeResult::Kind::noSelection:
        return "no_selection";
    case SelectionProbeResult::Kind::inconclusive:
    case SelectionProbeResult::Kind::notAttempted:
        break;
    }
    return "inconclusive";
}

// What the target's primary selection tells the probe. Only the target's own text counts as its selection; a text
// longer than any the delivery would replace is no answer it can use.
SelectionProbeResult probeResultOfPrimaryRead(platform::PrimarySelectionRead read) {
    using Kind = platform::PrimarySelectionRead::Kind;
    // A notHeld read and an empty text both fall through to noSelection after the switch.
    switch (read.kind) {
    case Kind::notHeld:
        break;
    case Kind::text:
        if (read.text.empty()) {
            break;
        }
        // The check counts UTF-16 units against kLongestReplaceableSelectionUTF16, even though the
        // read itself was capped in bytes.
        if (utf16Length(read.text) > SelectionProbeService::kLongestReplaceableSelectionUTF16) {
            return SelectionProbeResult::inconclusive("primary_selection_too_large");
        }
        return SelectionProbeResult::selected(std::move(read.text));
    case Kind::unreadable:
        return SelectionProbeResult::inconclusive("primary_selection_unreadable");
    case Kind::tooLarge:
        return SelectionProbeResult::inconclusive("primary_selection_too_large");
    case Kind::late:
        return SelectionProbeResult::inconclusive("primary_selection_timeout");
    case Kind::unavailable:
        // The desktop keeps the selection apart, but cannot read it: no copy keystroke stands in.
        return SelectionProbeResult::notAttempted("primary_selection_unavailable");
    }
    return SelectionProbeResult::noSelection();
}

} // namespace

bool selectionProbeEnabled(const ChannelDefaults& defaults) {
    return flagOnUnlessStored(defaults, kSelectionProbeEnabledKey);
}

// When fireCommandC is empty, postCommandC builds and posts the key events itself through the
// keyboard port.
SelectionProbeService::SelectionProbeService(Ports ports, const ChannelDefaults& defaults, CommandCPoster fireCommandC)
    : ports_(std::move(ports)), defaults_(defaults), fireCommandC_(std::move(fireCommandC)),
      logger_(ports_.log, ports_.logSubsystem, "injection") {}

// The cheap checks on flags and bundles come first. The timed accessibility read of the
// selected-text range runs last, and only for captures that passed all of them.
bool SelectionProbeService::isEligible(const FocusedElementCapture& capture) const {
    if (!selectionProbeEnabled(defaults_) || capture.isSecureTextField()) {
        return false;
    }
    if (capture.bundleIdentifier) {
        const std::string_view bundle = *capture.bundleIdentifier;
        // The classic chat host is refused unless the capture marks it as an Electron bundle.
        if (isInHostFamily(HostFamily::chatGPTClassic, bundle) && !capture.isElectronBundle) {
            return false;
        }
        if (passwordManagerBundleIDs().contains(bundle)) {
            return false;
        }
    }
    // A copy keystroke in a terminal interrupts whatever runs there.
    if (HostSurfaceClassifier::isTerminalTarget(capture)) {
        return false;
    }
    // A field that reports its selection needs no keystroke.
    const AXReadContext context{ports_.accessibility, ports_.runtime.clocks()};
    // Any value for the range makes the field ineligible. Only a read that returns nothing lets
    // the copy probe run.
    return !timedAXCopyAttributeValue(context, capture.element, platform::ax_attribute::selectedTextRange).has_value();
}

// Names only the first two checks of isEligible; any other refusal, terminal or range-reporting
// field included, is reported as secure_app_bundle.
std::string SelectionProbeService::skipReason(const FocusedElementCapture& capture) const {
    if (!selectionProbeEnabled(defaults_)) {
        return "feature_flag_off";
    }
    if (capture.isSecureTextField()) {
        return "secure_field";
    }
    return "secure_app_bundle";
}

std::string SelectionProbeService::bundleLabel(const FocusedElementCapture& capture) {
    return capture.bundleIdentifier.value_or("nil");
}

// The key-up is posted only if the key-down succeeded, and true means both posts succeeded.
bool SelectionProbeService::postCommandC() {
    if (fireCommandC_) {
        return fireCommandC_();
    }
    // No source tag: the tag marks the delivery routes' own pastes, and this is no delivery.
    platform::KeyEvent down{.type = platform::KeyEventType::keyDown,
                            .keyCode = platform::key_code::c,
                            .modifierFlags = platform::modifier_flag::command};
    platform::KeyEvent up = down;
    up.type = platform::KeyEventType::keyUp;
    return ports_.keyboard.post(down) && ports_.keyboard.post(up);
}

// Returns the first item with a non-empty plain string. An unreadable item list, or items with
// only empty strings, give none.
std::optional<std::string> SelectionProbeService::firstPasteboardString(const platform::Pasteboard& pasteboard) {
    const auto items = pasteboard.items();
    if (!items) {
        return std::nullopt;
    }
    for (const auto& item : *items) {
        if (auto text = item.stringForType(platform::pasteboard_type::string); text && !text->empty()) {
            return text;
        }
    }
    return std::nullopt;
}

concurrency::Task<SelectionProbeResult> SelectionProbeService::probe(FocusedElementCapture capture,
                                                                     platform::Pasteboard& pasteboard,
                                                                     concurrency::Duration budget) {
    // Everything that follows runs on the main executor: the eligibility read, the clipboard work
    // and the key posting.
    co_await concurrency::hopTo(ports_.runtime.main());
    const auto bundle = bundleLabel(capture);
    if (!isEligible(capture)) {
        auto reason = skipReason(capture);
        logger_.info("Selection probe skipped", {{"bundle", bundle}, {"reason", reason}});
        co_return SelectionProbeResult::notAttempted(std::move(reason));
    }
    if (concurrency::isCancelled()) {
        co_return SelectionProbeResult::inconclusive("cancelled_before_probe");
    }
    // With a primary-selection port, the clipboard and keystroke path is never reached.
    if (ports_.primarySelection) {
        co_return co_await readPrimarySelection(capture.processIdentifier, bundle, budget);
    }
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    // This refusal comes before anything is written, so the clipboard is left exactly as the user
    // had it.
    if (snapshot.isUnsafe()) {
        logger_.info("Selection probe skipped because clipboard snapshot is unsafe",
                     {{"bundle", bundle}, {"bytes", snapshot.totalBytes}, {"lazy", snapshot.hadLazyProviders}});
        co_return SelectionProbeResult::notAttempted("unsafe_clipboard_snapshot");
    }
    // Each early exit after the sentinel write passes restore the change count it expects. Restore
    // compares that count with the clipboard's current one to see whether something else changed
    // it in between.
    const auto putBack = [&](std::int64_t expectedChangeCount) {
        return snapshot.restore(pasteboard, expectedChangeCount, currentClipboardRestoreMarkerMode(defaults_), logger_);
    };

    std::string sentinel;
    try {
        // The random UUID makes the sentinel unlike any real selection, so reading it back means
        // Command-C replaced nothing.
        sentinel = std::string(kSentinelPrefix) + ports_.crypto.randomUuid().upperString();
    } catch (const platform::CryptoError&) {
        // Nothing was written yet: the clipboard stays as it is.
        logger_.error("Selection probe sentinel unavailable", {{"bundle", bundle}});
        co_return SelectionProbeResult::inconclusive("sentinel_write_failed");
    }
    // Marked transient and concealed, so that clipboard managers do not keep the sentinel.
    if (!writeTranscriptMarked(sentinel, pasteboard)) {
        // The write failed, so the only count available to expect is the clipboard's current one.
        static_cast<void>(putBack(pasteboard.changeCount()));
        logger_.error("Selection probe sentinel write failed", {{"bundle", bundle}});
        co_return SelectionProbeResult::inconclusive("sentinel_write_failed");
    }
    // This count is the baseline: a later change means the target wrote to the clipboard after the
    // keystroke.
    const auto sentinelChangeCount = pasteboard.changeCount();
    if (concurrency::isCancelled()) {
        static_cast<void>(putBack(sentinelChangeCount));
        co_return SelectionProbeResult::inconclusive("cancelled_before_keystroke");
    }

    auto& clocks = ports_.runtime.clocks();
    // elapsed_ms is timed from before the keystroke, while the deadline below starts after it, so
    // the budget covers only the wait.
    const auto start = clocks.continuousNow();
    if (!postCommandC()) {
        static_cast<void>(putBack(sentinelChangeCount));
        logger_.error("Selection probe \u2318C post failed", {{"bundle", bundle}});
        co_return SelectionProbeResult::inconclusive("cgevent_post_failed");
    }
    const auto deadline = clocks.continuousNow() + budget;
    bool cancelled = false;
    // The last count seen decides below: no second look, so that nothing can slip in between.
    auto observedChangeCount = pasteboard.changeCount();
    // Each pass sleeps kPollInterval. The loop ends on a changed count, on the deadline, or on
    // cancellation, whether seen through the flag or through the sleep throwing.
    while (observedChangeCount == sentinelChangeCount && clocks.continuousNow() < deadline) {
        if (concurrency::isCancelled()) {
            cancelled = true;
            break;
        }
        try {
            co_await concurrency::sleepFor(kPollInterval);
        } catch (const concurrency::CancellationError&) {
            cancelled = true;
            break;
        }
        observedChangeCount = pasteboard.changeCount();
    }
    if (cancelled) {
        // Whatever is on the clipboard now may be the copy or the sentinel; the user's content goes back either way.
        static_cast<void>(putBack(pasteboard.changeCount()));
        logger_.info("Selection probe cancelled", {{"bundle", bundle}});
        co_return SelectionProbeResult::inconclusive("cancelled");
    }

    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - start).count();
    SelectionProbeResult result = SelectionProbeResult::noSelection();
    std::int64_t expectedChangeCount = sentinelChangeCount;
    // An unchanged count within the budget leaves noSelection.
    if (observedChangeCount != sentinelChangeCount) {
        const auto copied = firstPasteboardString(pasteboard);
        // Expect exactly what was read, so that a copy made after this look survives the restore.
        expectedChangeCount = pasteboard.changeCount();
        if (!copied) {
            result = SelectionProbeResult::inconclusive("no_string_after_copy");
        } else if (*copied != sentinel) {
            result = SelectionProbeResult::selected(*copied);
        }
    }
    const auto mode = currentClipboardRestoreMarkerMode(defaults_);
    // The restore uses the marker mode read now, and the same mode decides the legacy step below.
    const auto restore = snapshot.restore(pasteboard, expectedChangeCount, mode, logger_);
    // In legacy mode, a successful restore is followed by an empty item of the restored type.
    if (restore == PasteboardRestoreResult::restored && mode == ClipboardRestoreMarkerMode::legacy) {
        static_cast<void>(pasteboard.setData(platform::pasteboard_type::restored, {}));
    }
    // The length is counted in user-perceived characters, not UTF-16 units or bytes, and is 0 for
    // any result other than selected.
    const auto selectedLength = result.kind == SelectionProbeResult::Kind::selected
                                    ? static_cast<std::int64_t>(GraphemeText::fromUtf8(result.text).characterCount())
                                    : std::int64_t{0};
    logger_.info("Selection probe", {{"bundle", bundle},
                                     {"result", probeResultLabel(result)},
                                     {"selected_len", selectedLength},
                                     {"elapsed_ms", static_cast<std::int64_t>(elapsedMs)},
                                     {"restore", probeRestoreLabel(restore)}});
    co_return result;
}

// The clipboard stays untouched and no key is sent: only the target's own selection is read, never another
// application's. The target answers when its own loop gets round to it; past the budget that answer is of no use.
concurrency::Task<SelectionProbeResult>
SelectionProbeService::readPrimarySelection(std::int32_t pid, std::string bundle, concurrency::Duration budget) {
    auto& clocks = ports_.runtime.clocks();
    const auto start = clocks.continuousNow();
    std::optional<platform::PrimarySelectionRead> read;
    try {
        // The read is capped both by the budget and by kLongestReplaceableSelectionBytes. A
        // cancellation is caught and leaves read empty.
        read = co_await ports_.primarySelection->readHeldBy(
            pid, {.timeLimit = budget, .maximumBytes = kLongestReplaceableSelectionBytes});
    } catch (const concurrency::CancellationError&) {
        // The press ended or the target moved: nobody waits for the answer.
    }
    // read can be empty only after a caught cancellation; any other exception leaves the task.
    if (!read) {
        logger_.info("Selection probe cancelled",
                     {{"bundle", bundle}, {"source", "primary_selection", platform::Privacy::publicValue}});
        co_return SelectionProbeResult::inconclusive("cancelled");
    }
    auto result = probeResultOfPrimaryRead(std::move(*read));
    // An unavailable desktop selection is logged as a skip, without timing or a length.
    if (result.kind == SelectionProbeResult::Kind::notAttempted) {
        logger_.info("Selection probe skipped", {{"bundle", bundle}, {"reason", result.text}});
        co_return result;
    }
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - start).count();
    const auto selectedLength = result.kind == SelectionProbeResult::Kind::selected
                                    ? static_cast<std::int64_t>(GraphemeText::fromUtf8(result.text).characterCount())
                                    : std::int64_t{0};
    std::vector<platform::LogField> fields = {{"bundle", bundle},
                                              {"result", probeResultLabel(result)},
                                              {"selected_len", selectedLength},
                                              {"elapsed_ms", static_cast<std::int64_t>(elapsedMs)},
                                              {"source", "primary_selection", platform::Privacy::publicValue}};
    // The reason is added only for inconclusive results, because their shared label does not say
    // which case occurred.
    if (result.kind == SelectionProbeResult::Kind::inconclusive) {
        fields.push_back({"reason", result.text, platform::Privacy::publicValue});
    }
    logger_.log(platform::LogLevel::info, "Selection probe", std::move(fields));
    co_return result;
}

// Returns none when the session is busy, which is logged, or when the capture is ineligible, which
// is not logged here, since probe never runs.
std::optional<concurrency::TaskHandle<SelectionProbeResult>>
SelectionProbeService::startAtPress(const FocusedElementCapture& capture, platform::Pasteboard& pasteboard,
                                    SessionAtPress session) {
    if (session != SessionAtPress::idleOrDone) {
        logger_.info("Selection probe not started", {{"bundle", bundleLabel(capture)}, {"reason", "session_busy"}});
        return std::nullopt;
    }
    if (!isEligible(capture)) {
        return std::nullopt;
    }
    // weak_from_this yields something only when a shared_ptr owns the service. The capture is
    // copied into the task, but the pasteboard is held by reference and must outlive it.
    return ports_.runtime.scope().spawnWeak(weak_from_this(), ports_.runtime.main(),
                                            [capture, &pasteboard](std::shared_ptr<SelectionProbeService> self) {
                                                return self->probe(capture, pasteboard, kPressBudget);
                                            });
}

} // namespace orvane
