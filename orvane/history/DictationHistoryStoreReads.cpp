// Reading entries and audio, paging and playback of DictationHistoryStore.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"

#include "concurrency/Cancellation.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistoryPageBuilder.h"

namespace orvane {
namespace {

// Every refusal in this file uses this one error, whether the lease moved on, the index is missing
// or the row is absent, so callers see a missing entry the same way as an account change.
HistoryDeletionError staleReadLease() {
    return HistoryDeletionError(HistoryDeletionErrorCode::staleAccountLease);
}

} // namespace

// The index metadata is read before the file read and again after it, and the entry read from disk
// must match both. A row that is rewritten or removed while the IO runs throws instead of
// returning an entry that no longer matches the index.
concurrency::Task<DictationHistoryEntry> DictationHistoryStore::loadEntry(platform::Uuid id, HistoryWriteLease lease) {
    assertOnMain();
    if (!leaseIsCurrent(lease) || !directory_ || !archiveIndex_) {
        throw staleReadLease();
    }
    const auto before = archiveIndex_->metadata(id);
    if (!before) {
        throw staleReadLease();
    }
    // Copies of the metadata and directory go into the IO work, so it never reads store fields
    // that the main side may change while it runs.
    auto read = [this, metadata = *before, directory = *directory_, id] {
        return readEntryFile(boundary_, metadata, directory, id);
    };
    auto entry = co_await performIO(std::move(read));
    if (!leaseIsCurrent(lease)) {
        throw staleReadLease();
    }
    // The index can be dropped while the read is suspended, so its absence here counts as no row.
    const auto after = archiveIndex_ ? archiveIndex_->metadata(id) : std::nullopt;
    if (!after || *after != *before || HistoryEntryMetadata::of(entry) != *before) {
        throw staleReadLease();
    }
    co_return entry;
}

// The audio is the file named by the upper-case ID plus ".m4a" in the account directory, read up
// to kAudioReadLimit bytes. The lease and the index row are checked on both sides of the IO, so
// bytes of an entry removed meanwhile are not returned.
concurrency::Task<std::vector<std::uint8_t>> DictationHistoryStore::loadAudio(DictationHistoryEntry entry,
                                                                              HistoryWriteLease lease) {
    assertOnMain();
    const auto indexed = [this](const platform::Uuid& id) {
        try {
            return archiveIndex_ && archiveIndex_->contains(id);
        } catch (const std::exception&) {
            return false; // a failing lookup counts as no row
        }
    };
    if (!leaseIsCurrent(lease) || !directory_ || !indexed(entry.id)) {
        throw staleReadLease();
    }
    auto read = [this, directory = *directory_, id = entry.id] {
        return boundary_.readFile(directory / (id.upperString() + ".m4a"), directory, kAudioReadLimit);
    };
    auto bytes = co_await performIO(std::move(read));
    // Here a throwing index lookup is treated as a missing row, which turns into the stale-lease
    // error.
    if (!leaseIsCurrent(lease) || !indexed(entry.id)) {
        throw staleReadLease();
    }
    co_return bytes;
}

// Without a current lease this gives nothing. Otherwise it pairs the lease with the first ten
// published entries at most: 25 entries give 10, and 3 give 3.
std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
DictationHistoryStore::recentEntriesForDiagnostics() const {
    const auto lease = currentWriteLease();
    if (!lease) {
        return std::nullopt;
    }
    const auto& entries = published_.entries.get();
    const std::size_t count = std::min<std::size_t>(entries.size(), 10);
    return std::pair{*lease, std::vector<DictationHistoryEntry>(entries.begin(), entries.begin() + count)};
}

HistoryEntryPresence DictationHistoryStore::entryPresence(const platform::Uuid& id,
                                                          const HistoryWriteLease& lease) const {
    assertOnMain();
    // Marked at the start of its deletion, before any file goes, and never unmarked: the user asked for it to go.
    if (deletionRequestedIDs_.contains(id)) {
        return HistoryEntryPresence::gone;
    }
    // A retention change may be taking the row right now: what it leaves is known only once it has ended. (A clear
    // moves the lease on before it removes anything; another entry's deletion leaves this one alone.)
    if (!leaseIsCurrent(lease) || !archiveIndex_ || !indexIsReady_ || isRetentionChangeInProgress_) {
        return HistoryEntryPresence::undetermined;
    }
    // Unlike loadAudio, a failing lookup here gives undetermined rather than gone.
    try {
        return archiveIndex_->contains(id) ? HistoryEntryPresence::kept : HistoryEntryPresence::gone;
    } catch (const std::exception&) {
        return HistoryEntryPresence::undetermined;
    }
}

// ---- Paging: one page reader at a time, the newest request wins.

concurrency::Task<bool> DictationHistoryStore::acquirePageReader(platform::Uuid token) {
    // pageWorkerToken_ holds the slot. A free slot is taken at once. Otherwise the running build
    // is cancelled, any earlier waiter is resumed with false, and this request becomes the only
    // waiter. releasePageReader later resumes it with true, and cancellation or a newer request
    // resumes it with false.
    if (concurrency::isCancelled()) {
        co_return false;
    }
    if (!pageWorkerToken_) {
        pageWorkerToken_ = token;
        co_return true;
    }
    // Cancelling the holder's build makes it finish sooner. The holder keeps the token until its
    // own release runs, which then hands the slot over.
    pageWorker_.cancel();
    if (pageWaiter_) {
        pageWaiter_->continuation.resume(false);
        pageWaiter_.reset();
    }
    // The cancellation handler may run off the main side, so it posts back. The alive check keeps
    // it from touching a store that has been destroyed.
    concurrency::CancellationHandlerScope onCancel([this, alive = alive(), token] {
        main_.post([this, alive, token] {
            if (!alive.expired()) {
                cancelPageWaiter(token);
            }
        });
    });
    auto wait = [this, token](concurrency::Continuation<bool> waiter) {
        // A request that is already cancelled is refused here instead of replacing the waiter
        // slot.
        if (concurrency::isCancelled()) {
            waiter.resume(false);
            return;
        }
        pageWaiter_ = PageWaiter{token, waiter};
    };
    co_return co_await concurrency::withContinuation<bool>(wait);
}

void DictationHistoryStore::releasePageReader(const platform::Uuid& token) {
    // Only the current holder can release. A stale token does nothing, so a late release cannot
    // free a slot that was already passed on.
    if (pageWorkerToken_ != token) {
        return;
    }
    pageWorker_ = {};
    if (pageWaiter_) {
        // The slot goes straight to the waiter's token before it resumes, so no other request can
        // take it in between.
        auto waiter = std::move(*pageWaiter_);
        pageWaiter_.reset();
        pageWorkerToken_ = waiter.token;
        waiter.continuation.resume(true);
    } else {
        pageWorkerToken_.reset();
    }
}

void DictationHistoryStore::cancelPageWaiter(const platform::Uuid& token) {
    // A waiter that was already promoted or evicted is left alone, because its token no longer
    // matches.
    if (pageWaiter_ && pageWaiter_->token == token) {
        auto waiter = std::move(*pageWaiter_);
        pageWaiter_.reset();
        waiter.continuation.resume(false);
    }
}

concurrency::Task<HistoryPage> DictationHistoryStore::loadPage(std::string query, std::int64_t offset,
                                                               HistoryWriteLease lease) {
    assertOnMain();
    // The random token names this request in the slot, the waiter and the release.
    const auto token = crypto_.randomUuid();
    if (!co_await acquirePageReader(token)) {
        throw concurrency::CancellationError();
    }
    // Every way out below gives the slot back, to the newest waiter if there is one.
    struct Release {
        DictationHistoryStore* store;
        platform::Uuid token;
        ~Release() { store->releasePageReader(token); }
    } release{this, token};
    concurrency::throwIfCancelled();
    if (!leaseIsCurrent(lease) || !directory_) {
        throw staleReadLease();
    }
    // The revision is captured before the build. The check after the build rejects a page
    // assembled while the history changed.
    const auto revision = published_.historyRevision.get();
    if (!indexIsReady_ || !archiveIndex_) {
        throw staleReadLease();
    }
    // The build runs on pageQueue_ with its own copies of the query, offset, directory and a
    // shared index pointer, so it does not depend on store fields while off the main side.
    pageWorker_ = runtime_.scope().spawn(
        *pageQueue_,
        [](const PrivateFileBoundary* boundary, std::string query, std::int64_t offset,
           std::shared_ptr<HistoryArchiveIndex> index, Path directory) -> concurrency::Task<HistoryPage> {
            co_return HistoryPageBuilder(*boundary).build(query, offset, *index, directory);
        }(&boundary_, std::move(query), offset, archiveIndex_, *directory_));
    // The local copy keeps this await and its cancel handler on this build, even if pageWorker_ is
    // later cancelled or cleared.
    auto worker = pageWorker_;
    HistoryPage page;
    {
        concurrency::CancellationHandlerScope cancelBuild([worker] { worker.cancel(); });
        page = co_await worker;
    }
    concurrency::throwIfCancelled();
    if (!leaseIsCurrent(lease) || published_.historyRevision.get() != revision) {
        throw staleReadLease();
    }
    co_return page;
}

// ---- Playback.

void DictationHistoryStore::closePlayerFile() {
    if (playerFileHandle_) {
        playerFileHandle_->close();
        playerFileHandle_.reset();
    }
}

void DictationHistoryStore::clearPlaybackStarting() {
    // Writes only when the flag is set, so an unchanged value is not published again.
    if (published_.playbackStarting.get()) {
        published_.playbackStarting.set(false);
    }
}

void DictationHistoryStore::playEntry(const DictationHistoryEntry& entry) {
    assertOnMain();
    // Only audioRetained set explicitly to false skips playback. An unknown value still tries the
    // file.
    if (!directory_ || entry.audioRetained == std::optional<bool>(false)) {
        return;
    }
    if (published_.playbackFailedEntryID.get()) {
        published_.playbackFailedEntryID.set(std::nullopt);
    }
    // Choosing the entry that is already playing toggles playback off instead of restarting it.
    if (published_.playingEntryID.get() == entry.id) {
        if (player_) {
            player_->pause();
            player_.reset();
        }
        closePlayerFile();
        clearPlaybackStarting();
        published_.playingEntryID.set(std::nullopt);
        return;
    }
    if (player_) {
        // The old player is stopped but kept in player_ until the new one replaces it. Its reports
        // then fail the current() check.
        player_->stop();
    }
    closePlayerFile();
    std::optional<FileHandle> handle;
    try {
        // The player is given the handle's descriptor, so the handle is kept in playerFileHandle_
        // for as long as that player is current.
        handle.emplace(boundary_.openFileForReading(*directory_ / (entry.id.upperString() + ".m4a"), *directory_));
        auto player = players_.makePlayer(handle->descriptor());
        // A report from a player that was replaced in between is not about the playback shown now.
        const auto current = [this, alive = alive(), reporter = player.get()] {
            return !alive.expired() && player_.get() == reporter;
        };
        player->setHandlers({
            .started =
                [this, current] {
                    if (current()) {
                        clearPlaybackStarting();
                    }
                },
            .ended =
                [this, current, id = entry.id](const platform::AudioPlaybackEnding& ending) {
                    // The handler runs inside the player's report; the store drops the player a turn later.
                    main_.post([this, current, id, ending] {
                        if (current()) {
                            playbackEnded(id, ending);
                        }
                    });
                },
        });
        (void)player->play();
        playerFileHandle_ = std::move(handle);
        player_ = std::move(player);
        // Starting stays true until the started handler clears it, or until playback is stopped or
        // fails.
        published_.playbackStarting.set(true);
        published_.playingEntryID.set(entry.id);
    } catch (const std::exception& error) {
        handle.reset();
        clearPlaybackStarting();
        if (published_.playingEntryID.get()) {
            published_.playingEntryID.set(std::nullopt);
        }
        markPlaybackFailed(entry.id, error.what());
    }
}

// Unlike finishPlayback, this keeps the stopped player object and also clears any failure marker.
void DictationHistoryStore::stopPlayback() {
    assertOnMain();
    if (player_) {
        player_->stop();
    }
    closePlayerFile();
    clearPlaybackStarting();
    if (published_.playingEntryID.get()) {
        published_.playingEntryID.set(std::nullopt);
    }
    if (published_.playbackFailedEntryID.get()) {
        published_.playbackFailedEntryID.set(std::nullopt);
    }
}

// The player object is dropped and the playing ID is cleared. Any failure marker is left as it is.
void DictationHistoryStore::finishPlayback() {
    closePlayerFile();
    player_.reset();
    clearPlaybackStarting();
    published_.playingEntryID.set(std::nullopt);
}

void DictationHistoryStore::playbackEnded(const platform::Uuid& entryID, const platform::AudioPlaybackEnding& ending) {
    using Kind = platform::AudioPlaybackEnding::Kind;
    finishPlayback();
    // A drained or stopped ending is a normal end. Any other kind marks the entry as failed with
    // the ending's reason.
    if (ending.kind != Kind::drained && ending.kind != Kind::stopped) {
        markPlaybackFailed(entryID, ending.reason);
    }
}

void DictationHistoryStore::markPlaybackFailed(const platform::Uuid& entryID, const std::string& reason) {
    logger_.error("History playback failed", {{"id", entryID.upperString()}, {"error", reason}});
    published_.playbackFailedEntryID.set(entryID);
}

} // namespace orvane
