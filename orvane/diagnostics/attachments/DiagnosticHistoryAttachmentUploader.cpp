/*
 * Implements the history attachment uploader. freezeSelection fixes up to ten items once, each
 * with its own feedback identifier. send checks that frozen state against the deletion fence and
 * the history's current lease, registers a delivery run with the fence and waits for it to end.
 * deliver walks the items in order and gates each one on the history, the audio size and budget,
 * and the endpoint's account before handing it to the sender. Items keep their delivered or
 * skipped marks across runs, so a later send retries only what is still pending.
 */
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"

#include <array>
#include <cassert>

namespace orvane {
namespace {

// Unicode scalar values of well-formed UTF-8: every byte that does not continue a sequence starts one.
std::size_t attachmentScalarCount(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        // Example: "é" is C3 A9. A9 matches 10xxxxxx, so it is a continuation byte and the pair
        // counts as one scalar.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// Draws 16 random bytes and shapes them into a lowercase UUID string. A failed draw throws its
// error out to the caller.
std::string attachmentUuid(platform::Crypto& crypto) {
    std::array<std::uint8_t, 16> random{};
    if (auto drawn = crypto.randomBytes(random); !drawn) {
        throw drawn.error();
    }
    return platform::Uuid::fromRandomBytes(random).lowerString();
}

} // namespace

DiagnosticHistoryAttachmentUploader::DiagnosticHistoryAttachmentUploader(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

std::shared_ptr<DiagnosticHistoryAttachmentUploader>
DiagnosticHistoryAttachmentUploader::make(Dependencies dependencies) {
    // The object is built with new because the constructor is private. Instances live in a
    // shared_ptr so that shared_from_this works in send.
    return std::shared_ptr<DiagnosticHistoryAttachmentUploader>(
        new DiagnosticHistoryAttachmentUploader(std::move(dependencies)));
}

DiagnosticHistoryAttachmentUploader::Sender
DiagnosticHistoryAttachmentUploader::defaultSender(std::shared_ptr<const DiagnosticAttachmentTransport> transport) {
    // The transport is captured by value, so it stays alive for as long as the returned sender
    // does.
    return [transport](FeedbackSubmission submission, std::optional<std::vector<std::uint8_t>> audio,
                       DiagnosticsEndpoint endpoint,
                       std::shared_ptr<platform::HttpSession> session) -> concurrency::Task<void> {
        co_await transport->deliverAttachment(std::move(submission), std::move(audio), std::move(endpoint),
                                              std::move(session));
    };
}

void DiagnosticHistoryAttachmentUploader::freezeSelection(const DiagnosticAttachmentHistory& history) {
    // A second call keeps the first selection, so the items and their feedback identifiers stay
    // the same on every retry.
    if (*hasFrozenSelection_) {
        return;
    }
    hasFrozenSelection_ = true;
    // send and mustStop compare against this generation, so any later change of the fence's
    // generation makes the selection stale.
    generation_ = deps_.fence.generation();
    friendCode_ = deps_.friendCode ? std::optional(deps_.friendCode()) : std::nullopt;
    clientBuild_ = deps_.clientBuild;
    auto recent = history.recentEntriesForDiagnostics();
    // Without recent entries, lease_ stays empty and every later send is refused, yet the
    // selection still counts as frozen.
    if (!recent) {
        return;
    }
    lease_ = std::move(recent->first);
    for (auto& entry : recent->second) {
        // Only the first kMaximumItems entries are kept, in the order the history returned them.
        if (items_.size() == kMaximumItems) {
            break;
        }
        items_.push_back(Item{.entry = std::move(entry),
                              .feedbackID = attachmentUuid(deps_.crypto),
                              .digest = std::nullopt,
                              .delivered = false,
                              .skipped = false});
    }
}

bool DiagnosticHistoryAttachmentUploader::hasPendingItems() const {
    for (const auto& item : items_) {
        if (!item.delivered && !item.skipped) {
            return true;
        }
    }
    return false;
}

concurrency::Task<void>
DiagnosticHistoryAttachmentUploader::send(std::string reportID, std::shared_ptr<DiagnosticAttachmentHistory> history) {
    assert(deps_.main.isCurrent());
    if (isClosed_) {
        co_return;
    }
    // A missing history gives no current lease, which never equals a held lease, so send refuses.
    const auto current = history ? history->currentWriteLease() : std::nullopt;
    // Any one of these refuses: a send in progress, nothing frozen, no owner or lease, or a fence
    // generation changed since freezing. So do a deletion under way, a history lease that differs
    // from the frozen one, a report ID other than an earlier send's, or the fence already at its
    // maximum of active deliveries.
    const bool refused =
        *isSending_ || !*hasFrozenSelection_ || !deps_.owner || !lease_ || generation_ != deps_.fence.generation() ||
        deps_.fence.deletionDepth() != 0 || current != lease_ || (frozenReportID_ && *frozenReportID_ != reportID) ||
        deps_.fence.activeCount() >= DiagnosticHistoryAttachmentDeletionFence::kMaximumActiveDeliveries;
    if (refused) {
        message_ = std::string(kRefusedMessage);
        co_return;
    }
    // The first accepted report ID binds the uploader, and later sends for another report are
    // refused.
    frozenReportID_ = reportID;
    isSending_ = true;
    // self keeps the uploader alive across this coroutine. deliver receives it only as a weak
    // pointer.
    const auto self = shared_from_this();
    const auto operation = deps_.fence.makeOperationID();
    // The run is spawned in the owner's scope on the main executor, with copies of the owner and
    // lease as they are now. Later changes reach the run only through mustStop.
    auto task = deps_.scope.spawn(
        deps_.main, deliver(self, RunContext{std::move(reportID), std::move(history), *deps_.owner, *lease_}));
    operation_ = task;
    // If the fence refuses registration, the run is cancelled before it is awaited, and the
    // uploader returns to idle without setting a message.
    if (!deps_.fence.registerDelivery(operation, *deps_.owner, task)) {
        task.cancel();
        operation_.reset();
        isSending_ = false;
        co_return;
    }
    {
        // The caller's cancellation stops the run; the run itself decides where.
        const concurrency::CancellationHandlerScope onCallerCancelled([task]() mutable { task.cancel(); });
        try {
            co_await task;
        } catch (...) {
            // The run reports through `message`; an ended run is all the caller waits for.
        }
    }
    // This cleanup runs after the await whether the run finished, threw or was cancelled, so a
    // later send is not refused as still sending.
    deps_.fence.unregisterDelivery(operation);
    operation_.reset();
    isSending_ = false;
}

void DiagnosticHistoryAttachmentUploader::close() {
    // The closed mark comes before the cancel, so both send and a run's next mustStop check see
    // it.
    isClosed_ = true;
    if (operation_) {
        operation_->cancel();
    }
}

bool DiagnosticHistoryAttachmentUploader::mustStop(const RunContext& run) const {
    // Checked before each item is prepared and again right before it is sent. Any of these ends
    // the run, with the remaining items still pending.
    return isClosed_ || concurrency::isCancelled() || generation_ != deps_.fence.generation() ||
           deps_.fence.deletionDepth() != 0 || run.history->currentWriteLease() != run.lease;
}

DiagnosticHistoryAttachmentUploader::EntryGate DiagnosticHistoryAttachmentUploader::entryGate(const RunContext& run,
                                                                                              Item& item) const {
    // Undetermined falls through to stop, so an item whose presence cannot be told is neither sent
    // nor marked skipped.
    switch (run.history->entryPresence(item.entry.id, run.lease)) {
    case HistoryEntryPresence::kept:
        return EntryGate::send;
    case HistoryEntryPresence::gone:
        item.skipped = true;
        return EntryGate::skip;
    case HistoryEntryPresence::undetermined:
        break;
    }
    return EntryGate::stop;
}

std::optional<FeedbackSubmission>
DiagnosticHistoryAttachmentUploader::submissionFor(const Item& item, const std::string& reportID) const {
    const auto& entry = item.entry;
    // Example: report ID r1 with raw transcript hi gives the header, then r1, a newline, ASR:, a
    // newline and hi. Without a raw transcript, [unavailable] takes the place of hi.
    std::string text = std::string(kTextHeader) + reportID + "\nASR:\n";
    text += entry.rawTranscript.value_or("[unavailable]");
    // Over-long text or transcript returns none, and deliver then marks the item skipped for good
    // instead of truncating it.
    if (attachmentScalarCount(text) > kTextScalarLimit ||
        attachmentScalarCount(entry.transcript) > kTranscriptScalarLimit) {
        return std::nullopt;
    }
    std::optional<DictationStageTexts> stages;
    // Stage texts go along only when they validate against this entry's ID. Otherwise the
    // submission carries none.
    if (entry.dictationStages && entry.dictationStages->isValid(entry.id)) {
        stages = entry.dictationStages;
    }
    // The friend code frozen with the selection is used, or kFriendCodeFallback when none was
    // frozen.
    return FeedbackSubmission({.feedbackID = item.feedbackID,
                               .requestID = entry.id.lowerString(),
                               .friendCode = friendCode_.value_or(std::string(kFriendCodeFallback)),
                               .text = std::move(text),
                               .transcriptSnapshot = entry.transcript,
                               .dictationStages = std::move(stages),
                               .clientBuild = clientBuild_,
                               .clientAppBundleID = std::nullopt})
        .fittingSizeLimit();
}

void DiagnosticHistoryAttachmentUploader::publishSummary() {
    // Whatever is neither delivered nor skipped is reported as not sent. Example: ten items with
    // four delivered and two skipped report four not sent.
    std::size_t delivered = 0;
    std::size_t skipped = 0;
    for (const auto& item : items_) {
        delivered += item.delivered ? 1 : 0;
        skipped += item.skipped ? 1 : 0;
    }
    message_ = "Вложения: доставлено " + std::to_string(delivered) + ", пропущено " + std::to_string(skipped) +
               ", не отправлено " + std::to_string(items_.size() - delivered - skipped) + ".";
}

concurrency::Task<void>
DiagnosticHistoryAttachmentUploader::deliver(std::weak_ptr<DiagnosticHistoryAttachmentUploader> weak, RunContext run) {
    // A running delivery keeps its uploader alive to its end; one that starts after the uploader went does nothing.
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    for (std::size_t index = 0; index < self->items_.size(); ++index) {
        // Items delivered or skipped on an earlier run are passed over, so a retry touches only
        // what is still pending.
        if (self->items_[index].delivered || self->items_[index].skipped) {
            continue;
        }
        if (self->mustStop(run)) {
            break;
        }
        // The copy frozen with the selection stops being the user's to send once the entry is deleted.
        if (const auto gate = self->entryGate(run, self->items_[index]); gate != EntryGate::send) {
            if (gate == EntryGate::stop) {
                break;
            }
            continue;
        }
        auto submission = self->submissionFor(self->items_[index], run.reportID);
        if (!submission) {
            self->items_[index].skipped = true;
            continue;
        }
        std::optional<std::vector<std::uint8_t>> audio;
        if (self->items_[index].entry.keepsAudio()) {
            try {
                // A failed audio load counts as no audio, and the check below then skips the item.
                audio = co_await run.history->loadAudio(self->items_[index].entry, run.lease);
            } catch (...) {
                audio.reset();
            }
            // The item is fetched again after the await and not held across it.
            Item& item = self->items_[index];
            // Audio too large for one request never goes: skipped before it counts against anything.
            if (!audio || audio->empty() || audio->size() > kMaximumAudioBytes) {
                item.skipped = true;
                continue;
            }
            // The digest pins the audio from the first attempt. On a retry, audio that hashes
            // differently is skipped instead of going out under the same feedback ID.
            const auto digest = self->deps_.crypto.sha256(std::span<const std::uint8_t>(*audio));
            if (item.digest && *item.digest != digest) {
                item.skipped = true; // changed since the earlier attempt
                continue;
            }
            // Only the first attempt charges the budget, so a retry with the same digest is not
            // counted twice. Example: with 60 MiB charged, a 5 MiB file would pass 67,108,864
            // bytes (64 MiB) and is skipped.
            if (!item.digest) {
                const auto size = static_cast<std::int64_t>(audio->size());
                if (self->batchBytes_ + size > kAudioBudgetBytes) {
                    item.skipped = true;
                    continue;
                }
                item.digest = digest;
                self->batchBytes_ += size;
            }
        }
        // (Not a conditional expression: GCC 12 destroys a co_await's temporary too early inside one.)
        std::optional<DiagnosticsEndpoint> endpoint;
        if (self->deps_.endpointProvider) {
            endpoint = co_await self->deps_.endpointProvider();
        }
        // With no endpoint provider, or no endpoint returned, the run stops and the item stays
        // pending.
        if (!endpoint) {
            break;
        }
        // The endpoint's token must belong to the account that owned the sheet. A token that
        // parses to no account, or to a different one, ends the run.
        const auto principal = FeedbackPrincipal::fromAccessToken(endpoint->token);
        if (!principal || *principal != run.owner) {
            break;
        }
        if (self->mustStop(run)) {
            break;
        }
        // Loading the audio and asking for the endpoint gave a deletion time to begin.
        if (const auto gate = self->entryGate(run, self->items_[index]); gate != EntryGate::send) {
            if (gate == EntryGate::stop) {
                break;
            }
            continue;
        }
        try {
            // If the send throws, the item stays pending with its feedback ID and digest. The
            // unconfirmed message is set and the run ends without the summary.
            co_await self->deps_.sender(std::move(*submission), std::move(audio), *endpoint, self->deps_.session);
        } catch (...) {
            self->message_ = std::string(kUnconfirmedMessage);
            co_return;
        }
        self->items_[index].delivered = true;
        // Progress after each delivery counts delivered items out of all items, including those
        // delivered on earlier runs.
        std::size_t delivered = 0;
        for (const auto& item : self->items_) {
            delivered += item.delivered ? 1 : 0;
        }
        self->message_ =
            "Вложения: доставлено " + std::to_string(delivered) + " из " + std::to_string(self->items_.size()) + ".";
    }
    // Reached when the loop finishes or breaks, but not after a failed send. The summary replaces
    // the progress message.
    self->publishSummary();
}

} // namespace orvane
