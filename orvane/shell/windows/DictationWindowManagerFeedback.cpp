/*
 * Opens the feedback composer for a dictation and ties its window and the global shortcut to that
 * composer. A report on the latest dictation goes straight to openFeedbackComposer, or first loads
 * the stored entry on the service scope to enrich the target. That happens only when a history
 * write lease and a request id that parses as a UUID exist. openFeedbackComposer asks a present
 * composer to leave before presentFeedbackWindow replaces it. presentFeedbackWindow builds the
 * composer and its content, reuses one window, and installs the close handler, the scoped hotkey
 * handler and the resign-key observer. Every closure holds the manager and the composer weakly, so
 * a released or replaced one makes them do nothing.
 */
#include "orvane/feedback/FeedbackComposerRole.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/session/roles/SessionWindowRole.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "platform/Preferences.h"

#include "concurrency/Executor.h"
#include "concurrency/ServiceScope.h"

namespace orvane {

namespace {

// The entry of a reported dictation, when the account it was read under is still the mounted one: the report then
// carries the entry's details (or, when it could not be read, the target as it was); a changed account opens nothing.
concurrency::Task<void> openFeedbackWithStoredEntry(std::weak_ptr<DictationWindowManager> weak,
                                                    DictationHistoryStore& store, HistoryWriteLease lease,
                                                    platform::Uuid id, FeedbackTarget target,
                                                    DictationWindowManager::FeedbackTargetSources sources) {
    std::optional<DictationHistoryEntry> entry;
    try {
        entry = co_await store.loadEntry(id, lease);
    } catch (const std::exception&) {
        entry.reset(); // a failed read counts as no entry
    }
    // The lease is compared after the await. When the account changed or none is mounted during
    // the load, the report is dropped rather than opened under another account.
    const auto current = store.currentWriteLease();
    if (!current || *current != lease)
        co_return;
    // The manager is locked only after the await, since it may have been released while the load
    // ran.
    auto self = weak.lock();
    if (!self)
        co_return;
    // Only an entry that was read gets an audio path; a missing entry passes no path.
    const auto audio = entry ? self->historyEntryAudioURL(*entry) : std::nullopt;
    // Without a fromHistoryEntry source, the published target opens as it was.
    if (sources.fromHistoryEntry)
        target = sources.fromHistoryEntry(target, entry, audio);
    self->openFeedbackComposer(std::move(target));
}

} // namespace

// An empty switch counts as off. The switch is called at every check, so a change applies to the
// next request.
bool DictationWindowManager::feedbackEnabled() const {
    return dependencies_.isFriendFeedbackEnabled && dependencies_.isFriendFeedbackEnabled();
}

// Any stored value other than "holdToTalk", including none, gives tapToggle.
RecordingActivationMode DictationWindowManager::recordingActivationMode() const {
    return dependencies_.defaults.string(kRecordingActivationModeKey) == "holdToTalk"
               ? RecordingActivationMode::holdToTalk
               : RecordingActivationMode::tapToggle;
}

std::optional<std::filesystem::path>
DictationWindowManager::historyEntryAudioURL(const DictationHistoryEntry& entry) const {
    if (!entry.keepsAudio())
        return std::nullopt;
    // Without a history folder there is no file to offer (a stand-in path would read as existing audio).
    const auto& directory = dependencies_.session.historyStore().directory();
    if (!directory)
        return std::nullopt;
    // The file sits in the history folder, named by the id's upper-case string plus ".m4a".
    // Whether it exists is not checked here.
    return *directory / (entry.id.upperString() + ".m4a");
}

void DictationWindowManager::openFeedbackForLatestDictation() {
    if (!feedbackEnabled())
        return;
    const auto& published = dependencies_.session.published();
    const auto& latest = published.latestFeedbackTarget.get();
    // Nothing opens without a published target that carries a transcript snapshot.
    if (!latest || !latest->transcriptSnapshot)
        return;
    // A report always concerns the dictation the session still holds.
    if (trimmedWhitespaceAndNewlines(*latest->transcriptSnapshot) !=
        trimmedWhitespaceAndNewlines(published.transcript.get()))
        return;
    DictationHistoryStore& store = dependencies_.session.historyStore();
    const auto lease = store.currentWriteLease();
    const auto id = platform::Uuid::parse(latest->requestID);
    // Without a write lease, or with a request id that is not a UUID, there is no stored entry to
    // load, so the published target opens as is.
    if (!lease || !id) {
        openFeedbackComposer(*latest);
        return;
    }
    // The load runs on the main executor inside the service scope. The lease is passed by value so
    // the task can compare it with the current one afterwards.
    dependencies_.scope.spawn(dependencies_.main, openFeedbackWithStoredEntry(weak_from_this(), store, *lease, *id,
                                                                              *latest, dependencies_.feedbackTargets));
}

void DictationWindowManager::openFeedbackComposer(FeedbackTarget target) {
    if (!feedbackEnabled() || !feedbackQueue_)
        return;
    const auto weak = weak_from_this();
    // The provider is reinstalled at each call. It asks whichever composer is current when the
    // session calls it, and answers false once the manager is gone.
    dependencies_.session.setFeedbackContentOwnershipProvider([weak] {
        auto self = weak.lock();
        return self && self->feedbackComposer_ && self->feedbackComposer_->hasWorkInProgress();
    });
    if (!feedbackComposer_) {
        presentFeedbackWindow(std::move(target), feedbackQueue_);
        return;
    }
    // The composer in the window is replaced only once it agreed to leave; otherwise it comes back to the front.
    feedbackComposer_->requestLeave([weak, composer = std::weak_ptr(feedbackComposer_), target = std::move(target),
                                     queue = feedbackQueue_](bool agreed) mutable {
        auto self = weak.lock();
        auto asked = composer.lock();
        if (!self || !asked || asked != self->feedbackComposer_)
            return;
        if (agreed)
            self->presentFeedbackWindow(std::move(target), std::move(queue));
        else
            self->presentation_.showWindow(self->feedbackWindow_);
    });
}

void DictationWindowManager::presentFeedbackWindow(FeedbackTarget target, std::shared_ptr<FeedbackQueue> queue) {
    // Without a composer factory nothing opens, and the current composer stays as it was.
    if (!dependencies_.composers)
        return;
    DictationHistoryStore& store = dependencies_.session.historyStore();
    const auto lease = store.currentWriteLease();
    // History playback stops before the composer, which may play the target's audio, appears.
    store.stopPlayback();
    // Audio is offered only when the target has a path, a fileExists check is supplied, and that
    // check finds the file.
    const bool canPlayAudio = target.audioURL && dependencies_.fileExists && dependencies_.fileExists(*target.audioURL);
    const auto weak = weak_from_this();
    auto composer =
        dependencies_.composers({.target = std::move(target),
                                 .queue = std::move(queue),
                                 .expectedAccountNamespaceDirectoryName =
                                     lease ? std::optional<std::string>(lease->namespaceDirectoryName) : std::nullopt,
                                 .memoryAdmissionProvider =
                                     [weak] {
                                         auto self = weak.lock();
                                         // Asked afresh each time; false once the manager is
                                         // released.
                                         return self && self->dependencies_.session.isMemoryAdmissionOpenNow();
                                     },
                                 .canPlayAudio = canPlayAudio});
    // The factory may return no composer; then window, handlers and current composer are left
    // unchanged.
    if (!composer)
        return;
    feedbackComposer_ = composer;
    // The mode is read once here. The content and the hotkey handler keep it, so a changed setting
    // applies only from the next composer on.
    const RecordingActivationMode mode = recordingActivationMode();
    auto content = dependencies_.contents.makeFeedbackComposerContent(
        {.composer = composer,
         .hotkey = dependencies_.session.published().selectedHotkeyPreset.get(),
         .activationMode = mode,
         .onClose = [weak] {
             if (auto self = weak.lock())
                 self->requestFeedbackWindowClose();
         }});
    auto& windows = dependencies_.windows;
    // One window serves every composer. It is made once, is not released on close, and only its
    // content is swapped.
    if (!feedbackWindow_) {
        feedbackWindow_ = windows.makeWindow({.title = "Ошибка в диктовке",
                                              .contentSize = kFeedbackContentSize,
                                              .style = {.titled = true, .closable = true, .fullSizeContentView = true},
                                              .titleHidden = true,
                                              .titlebarTransparent = true,
                                              .releasedWhenClosed = false,
                                              .backgroundToken = std::string(kBackgroundToken)},
                                             {});
    }
    // The close button asks the composer first and never closes the window itself.
    windows.setShouldCloseHandler(*feedbackWindow_, [weak] {
        if (auto self = weak.lock())
            self->requestFeedbackWindowClose();
        return false;
    });
    windows.setContent(*feedbackWindow_, std::move(content));
    // The size is reset at each presentation before centring, so a resized window comes back at
    // the fixed size.
    windows.setContentSize(*feedbackWindow_, kFeedbackContentSize);
    windows.center(*feedbackWindow_);
    presentation_.showWindow(feedbackWindow_);
    // The session's scoped handler is replaced with one bound to this composer and mode; its
    // result says whether the event was taken.
    dependencies_.session.setScopedHotkeyEventHandler(
        [weak, composer = std::weak_ptr(composer),
         holdToTalk = mode == RecordingActivationMode::holdToTalk](const GlobalHotkeyEvent& event) {
            auto self = weak.lock();
            return self && self->routeScopedHotkey(event, composer, holdToTalk);
        });
    // Assigning the subscription replaces the previous one, so only the latest composer is
    // watched.
    observeFeedbackWindowResignKey(composer);
}

void DictationWindowManager::observeFeedbackWindowResignKey(const std::shared_ptr<FeedbackComposerRole>& composer) {
    // A recording does not go on behind the user's back once the window is left.
    feedbackWindowResignKeyObserver_ = dependencies_.windows.addResignKeyObserver(
        *feedbackWindow_, [&main = dependencies_.main, composer = std::weak_ptr(composer)] {
            // The stop is posted to the main executor instead of running in the observer callback.
            // The composer is locked only then, so one released meanwhile is left alone.
            main.post([composer] {
                auto model = composer.lock();
                if (model && model->isRecording())
                    model->stopRecording();
            });
        });
}

void DictationWindowManager::requestFeedbackWindowClose() {
    // Without a composer there is nothing to ask, and the window stays as it is.
    if (!feedbackComposer_)
        return;
    feedbackComposer_->requestLeave(
        [weak = weak_from_this(), composer = std::weak_ptr(feedbackComposer_)](bool agreed) {
            auto self = weak.lock();
            auto asked = composer.lock();
            if (!self || !asked || asked != self->feedbackComposer_ || !self->feedbackWindow_)
                return;
            if (agreed)
                self->dependencies_.windows.orderOut(*self->feedbackWindow_);
            else
                self->presentation_.showWindow(self->feedbackWindow_);
        });
}

bool DictationWindowManager::routeScopedHotkey(const GlobalHotkeyEvent& event,
                                               const std::weak_ptr<FeedbackComposerRole>& composer, bool holdToTalk) {
    auto model = composer.lock();
    // False hands the event back to the session for ordinary dictation.
    if (!model || !feedbackWindow_)
        return false;
    auto& windows = dependencies_.windows;
    if (!windows.isVisible(*feedbackWindow_) || !windows.isKey(*feedbackWindow_))
        return false;
    // While the composer's window is in front the shortcut never dictates; it records for the composer only when the
    // session is idle.
    if (dependencies_.session.published().progressPhase.get() == DictationProgressPhase::idle)
        model->handleHotkey(event, holdToTalk);
    // True even while the session is busy, so the event is swallowed instead of starting a
    // dictation.
    return true;
}

} // namespace orvane
