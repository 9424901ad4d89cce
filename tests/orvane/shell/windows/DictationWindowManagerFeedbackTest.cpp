/*
 * Tests how the window manager opens, replaces, hides and tears down the feedback composer window.
 * The WindowManagerWorld fixture records every composer made in madeComposers_, every composer
 * view in contents_, and every call to the target source in targetSourceCalls_; build(bool)
 * creates the manager with feedback on or off. Reporting the latest dictation can first load its
 * stored history entry on the fake time queue, and only then is the composer made. A composer is
 * replaced only once it agrees to leave, and an account unmount drops it while keeping the window.
 */
#include "tests/orvane/shell/windows/WindowManagerWorld.h"

namespace orvane::testsupport {
namespace {

using platform::WindowID;

class WindowManagerFeedbackTest : public WindowManagerWorld {
protected:
    // The session's latest dictation: `transcript`, delivered as request `n`.
    void deliverLatest(std::uint8_t n, const std::string& transcript) {
        // The target's text is the transcript padded with a leading space and a trailing newline,
        // yet the tests below still treat it as the same dictation as the bare transcript.
        published().transcript = transcript;
        published().latestFeedbackTarget = windowTestTarget(outboxRequestID(n).upperString(), " " + transcript + "\n");
    }
    FeedbackTarget target(std::string id) { return windowTestTarget(std::move(id)); }
    WindowTestComposer& composer(std::size_t index) { return *madeComposers_.at(index); }
    // Dereferenced without a check, so it is only called once a composer window exists.
    WindowID feedbackWindow() { return *manager().feedbackWindow(); }
};

// With feedback off, neither way of opening makes a composer or installs the session's ownership
// provider. With feedback on but the queue removed, opening still makes nothing.
TEST_F(WindowManagerFeedbackTest, WithFeedbackOffOrNoQueueNothingOpens) {
    build(false);
    deliverLatest(1, "hello");
    manager().openFeedbackForLatestDictation();
    manager().openFeedbackComposer(target("x"));
    // Runs any scheduled load, so the empty results below are final.
    time_.runUntilIdle();
    EXPECT_TRUE(madeComposers_.empty());
    EXPECT_FALSE(manager().feedbackWindow());
    EXPECT_FALSE(session_.ownershipProvider);

    build(true);
    manager().setFeedbackQueue(nullptr);
    manager().openFeedbackComposer(target("x"));
    EXPECT_TRUE(madeComposers_.empty());
}

TEST_F(WindowManagerFeedbackTest, TheComposerWindowIsMadeOnceShownWithItsComposerAndRecentredAtEveryPresentation) {
    // The activation mode is written before build so that the manager passes holdToTalk to the
    // composer view.
    channelDefaults_.set(DictationWindowManager::kRecordingActivationModeKey, "holdToTalk").value();
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    ASSERT_EQ(madeComposers_.size(), 1u);
    const WindowID window = feedbackWindow();
    EXPECT_TRUE(windows().isKey(window));
    const auto* spec = windows().spec(window);
    EXPECT_EQ(spec->title, "Ошибка в диктовке");
    EXPECT_EQ(spec->style, (platform::WindowStyle{.titled = true, .closable = true, .fullSizeContentView = true}));
    EXPECT_FALSE(spec->movableByBackground);
    EXPECT_FALSE(spec->hidesOnDeactivate);
    ASSERT_EQ(contents_.composers.size(), 1u);
    EXPECT_EQ(viewOf(window), "FeedbackComposerView");
    EXPECT_EQ(contents_.composers.back()->composer, madeComposers_.back());
    EXPECT_EQ(contents_.composers.back()->activationMode, RecordingActivationMode::holdToTalk);
    EXPECT_EQ(contents_.composers.back()->hotkey, GlobalHotkeyShortcutPreset::rightCommand);
    EXPECT_EQ(composer(0).inputs.target.requestID, "first");
    EXPECT_TRUE(composer(0).inputs.queue);
    // No history is mounted, so the composer gets no expected account namespace.
    EXPECT_FALSE(composer(0).inputs.expectedAccountNamespaceDirectoryName) << "no history mounted";

    // Moving and resizing the window shows that the next presentation resets it: 440 by 570,
    // centred horizontally on the first screen's visible frame. For example, a width of 1440 puts
    // the origin at minX + 500.
    windows().setFrame(window, {{5, 5}, {600, 600}});
    manager.openFeedbackComposer(target("second"));
    ASSERT_EQ(madeComposers_.size(), 2u);
    EXPECT_EQ(manager.feedbackWindow(), window) << "one window for the run";
    EXPECT_EQ(windows().frame(window).size, (platform::Size{440, 570}));
    const auto screen = desktop_.screens().screens().front().visibleFrame;
    EXPECT_EQ(windows().frame(window).origin.x, screen.minX() + (screen.size.width - 440) / 2);
}

TEST_F(WindowManagerFeedbackTest, AComposerIsReplacedOnlyAfterItAgreesToLeave) {
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    // The composer now answers leave requests only when told to, and it is recording.
    composer(0).answersAtOnce = false;
    composer(0).phaseNow = FeedbackComposerPhase::of(FeedbackComposerPhase::Kind::recording);

    manager.openFeedbackComposer(target("second"));
    // The recording is stopped when the leave request arrives, and no second composer is made
    // until the answer comes.
    EXPECT_EQ(composer(0).stops, 1) << "a recording is stopped and transcribed first";
    EXPECT_EQ(madeComposers_.size(), 1u) << "the answer waits";
    windows().orderOut(feedbackWindow());
    // The refusal keeps the first composer and makes its window key again, even though the window
    // was ordered out.
    composer(0).answerLeave(false);
    EXPECT_EQ(manager.feedbackComposer(), madeComposers_.front()) << "a refusal keeps the first";
    EXPECT_TRUE(windows().isKey(feedbackWindow())) << "and brings it to the front";

    manager.openFeedbackComposer(target("second"));
    // Agreeing replaces the first composer with a new one for the second target.
    composer(0).answerLeave(true);
    ASSERT_EQ(madeComposers_.size(), 2u);
    EXPECT_EQ(manager.feedbackComposer(), madeComposers_.back());
    EXPECT_EQ(composer(1).inputs.target.requestID, "second");
}

TEST_F(WindowManagerFeedbackTest, AnAnswerFromAComposerNoLongerInTheWindowChangesNothing) {
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    composer(0).answersAtOnce = false;
    manager.openFeedbackComposer(target("second"));
    // The first composer's pending answer is taken out before the unmount drops it. Answering
    // afterwards must neither make a composer nor restore one.
    auto stale = std::exchange(composer(0).pendingLeave, nullptr);
    manager.prepareForAccountUnmount(); // drops the composer
    stale(true);
    EXPECT_EQ(madeComposers_.size(), 1u);
    EXPECT_FALSE(manager.feedbackComposer());
}

TEST_F(WindowManagerFeedbackTest, ClosingAsksTheComposerAndOnlyHidesTheWindow) {
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    const WindowID window = feedbackWindow();
    // A refusal makes the close button report false and keeps the window visible after one leave
    // request.
    composer(0).agreesToLeave = false;
    EXPECT_FALSE(windows().clickCloseButton(window));
    EXPECT_TRUE(windows().isVisible(window)) << "unsaved work keeps it open";
    EXPECT_EQ(composer(0).leaveRequests, 1);

    composer(0).agreesToLeave = true;
    // When the view closes with the composer's agreement, the window is only hidden. The window
    // and its composer both remain.
    contents_.composers.back()->onClose();
    EXPECT_FALSE(windows().isVisible(window));
    EXPECT_EQ(windows().windows(), std::vector<WindowID>{window}) << "the window stays for the run";
    EXPECT_EQ(manager.feedbackComposer(), madeComposers_.front()) << "and so does its composer";
}

TEST_F(WindowManagerFeedbackTest, TheSessionCountsTheComposersWorkAsOutstanding) {
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    // The provider mirrors the composer's work in progress and reports false once the manager is
    // gone.
    ASSERT_TRUE(session_.ownershipProvider);
    EXPECT_FALSE(session_.ownershipProvider());
    composer(0).workInProgress = true;
    EXPECT_TRUE(session_.ownershipProvider());
    manager_.reset();
    EXPECT_FALSE(session_.ownershipProvider()) << "no window manager, no work";
}

TEST_F(WindowManagerFeedbackTest, LosingKeyStopsARecordingButNotAnIdleComposer) {
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    // Losing key while idle stops nothing.
    windows().resignKey();
    time_.runUntilIdle();
    EXPECT_EQ(composer(0).stops, 0);

    windows().clickWindow(feedbackWindow());
    composer(0).phaseNow = FeedbackComposerPhase::of(FeedbackComposerPhase::Kind::recording);
    // During a recording, losing key stops it, but only on a later turn of the time queue. The
    // window loses key and stays visible.
    windows().resignKey();
    EXPECT_EQ(composer(0).stops, 0) << "on a later turn";
    time_.runUntilIdle();
    EXPECT_EQ(composer(0).stops, 1);
    EXPECT_FALSE(windows().isKey(feedbackWindow()));
    EXPECT_TRUE(windows().isVisible(feedbackWindow())) << "the window stays where it is";
}

TEST_F(WindowManagerFeedbackTest, TheHotkeyReachesTheComposerOnlyWhileItsWindowIsVisibleAndKey) {
    channelDefaults_.set(DictationWindowManager::kRecordingActivationModeKey, "holdToTalk").value();
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    const auto press = GlobalHotkeyEvent::pressed(10);
    const auto release = GlobalHotkeyEvent::released(11);

    // While the window is visible and key, the session hands both press and release to the
    // composer, and delivery returns true.
    EXPECT_TRUE(session_.deliverHotkey(press));
    EXPECT_TRUE(session_.deliverHotkey(release));
    ASSERT_EQ(composer(0).hotkeys.size(), 2u);
    EXPECT_EQ(composer(0).hotkeys.front(), (std::pair{press, true}));

    // The session busy with a dictation: the event is still kept from it, but the composer does not record.
    published().progressPhase = DictationProgressPhase::transcribing;
    // A busy session still gets true back but the composer records nothing, so the count stays at
    // 2.
    EXPECT_TRUE(session_.deliverHotkey(press));
    EXPECT_EQ(composer(0).hotkeys.size(), 2u);
    published().progressPhase = DictationProgressPhase::idle;

    // Another of our windows key: the hotkey dictates as usual.
    manager.showSettingsWindow();
    // Another window of the application is key, so delivery returns false; clicking the feedback
    // window back makes it key again, and the third hotkey is recorded.
    EXPECT_FALSE(session_.deliverHotkey(press));
    windows().clickWindow(feedbackWindow());
    EXPECT_TRUE(session_.deliverHotkey(press));

    // Hidden: as usual again; the handler stays installed.
    contents_.composers.back()->onClose();
    // Once hidden, delivery returns false while the scoped handler stays installed. The count
    // stays at 3.
    EXPECT_FALSE(session_.deliverHotkey(press));
    EXPECT_TRUE(session_.scopedHandler);
    EXPECT_EQ(composer(0).hotkeys.size(), 3u);
}

TEST_F(WindowManagerFeedbackTest, TheAccountTeardownDropsTheComposerHidesAndEmptiesTheWindow) {
    auto& manager = build(true);
    manager.openFeedbackComposer(target("first"));
    auto first = madeComposers_.front();
    // Unmounting invalidates the composer once, drops it, removes the hotkey handler, hides the
    // window and leaves it with no view.
    manager.prepareForAccountUnmount();
    EXPECT_EQ(first->invalidations, 1);
    EXPECT_FALSE(manager.feedbackComposer());
    EXPECT_FALSE(session_.scopedHandler);
    EXPECT_FALSE(windows().isVisible(feedbackWindow()));
    EXPECT_EQ(viewOf(feedbackWindow()), "");
}

// ---- Reporting the latest dictation.

TEST_F(WindowManagerFeedbackTest, TheLatestDictationIsReportedWithItsStoredEntryWhenTheAccountStaysTheSame) {
    // Request 1 matches the stored entry, so the mounted history loads it before the composer is
    // made.
    auto entry = historyStoreEntry(1, "hello", 64, 1000);
    putHistoryEntry(entry);
    mountAndLoad();
    auto& manager = build(true);
    deliverLatest(1, "hello");
    manager.openFeedbackForLatestDictation();
    EXPECT_TRUE(madeComposers_.empty()) << "the entry loads first";
    // After the load, the target source gets the entry and its audio path, the history folder plus
    // the uppercased ID with ".m4a".
    time_.runUntilIdle();
    ASSERT_EQ(targetSourceCalls_.size(), 1u);
    ASSERT_TRUE(targetSourceCalls_.front().entry);
    EXPECT_EQ(targetSourceCalls_.front().entry->id, entry.id);
    const auto audio = historyDirectory() / (entry.id.upperString() + ".m4a");
    EXPECT_EQ(targetSourceCalls_.front().audio, audio);
    ASSERT_EQ(madeComposers_.size(), 1u);
    EXPECT_EQ(composer(0).inputs.target.audioURL, audio);
    EXPECT_TRUE(composer(0).inputs.canPlayAudio);
    EXPECT_EQ(composer(0).inputs.expectedAccountNamespaceDirectoryName, std::string(kNamespace));
    ASSERT_TRUE(composer(0).inputs.memoryAdmissionProvider);
    EXPECT_TRUE(composer(0).inputs.memoryAdmissionProvider());
    // The admission provider reads the session's current value on every call.
    session_.admissionNow = false;
    EXPECT_FALSE(composer(0).inputs.memoryAdmissionProvider()) << "read afresh";
}

TEST_F(WindowManagerFeedbackTest, AChangedTranscriptOrAChangedAccountOpensNothing) {
    putHistoryEntry(historyStoreEntry(1, "hello", 64, 1000));
    mountAndLoad();
    auto& manager = build(true);
    deliverLatest(1, "hello");
    // A published transcript that no longer matches the target opens nothing.
    published().transcript = "a newer dictation";
    manager.openFeedbackForLatestDictation();
    time_.runUntilIdle();
    EXPECT_TRUE(madeComposers_.empty());

    published().transcript = "hello";
    manager.openFeedbackForLatestDictation();
    // Unmounting during the load cancels it before the target source is reached.
    store_.unmount(); // the account changes while the entry loads
    time_.runUntilIdle();
    EXPECT_TRUE(madeComposers_.empty());
    EXPECT_TRUE(targetSourceCalls_.empty());

    // A target made without a transcript text, and no target at all, open nothing either.
    published().latestFeedbackTarget = windowTestTarget("no snapshot");
    manager.openFeedbackForLatestDictation();
    published().latestFeedbackTarget = std::nullopt;
    manager.openFeedbackForLatestDictation();
    time_.runUntilIdle();
    EXPECT_TRUE(madeComposers_.empty());
}

TEST_F(WindowManagerFeedbackTest, AFailedEntryLoadReportsTheTargetAsItWas) {
    mountAndLoad();
    auto& manager = build(true);
    // Request 7 was never stored, so the load fails and the composer gets the published target
    // unchanged, with no audio to play.
    deliverLatest(7, "never stored");
    manager.openFeedbackForLatestDictation();
    time_.runUntilIdle();
    ASSERT_EQ(targetSourceCalls_.size(), 1u);
    EXPECT_FALSE(targetSourceCalls_.front().entry);
    EXPECT_FALSE(targetSourceCalls_.front().audio);
    ASSERT_EQ(madeComposers_.size(), 1u);
    EXPECT_EQ(composer(0).inputs.target, *published().latestFeedbackTarget.get());
    EXPECT_FALSE(composer(0).inputs.canPlayAudio);
}

TEST_F(WindowManagerFeedbackTest, WithoutAMountedHistoryOrARequestUuidTheTargetOpensAtOnce) {
    auto& manager = build(true);
    deliverLatest(2, "hello");
    // With no history mounted there is no load, and the composer is made synchronously.
    manager.openFeedbackForLatestDictation();
    ASSERT_EQ(madeComposers_.size(), 1u) << "no lease: no load";
    EXPECT_EQ(composer(0).inputs.target, *published().latestFeedbackTarget.get());

    mountAndLoad();
    // A request ID that is not a UUID also opens at once, without calling the target source.
    published().latestFeedbackTarget = windowTestTarget("not-a-uuid", "hello");
    manager.openFeedbackForLatestDictation();
    ASSERT_EQ(madeComposers_.size(), 2u);
    EXPECT_EQ(composer(1).inputs.target.requestID, "not-a-uuid");
    EXPECT_TRUE(targetSourceCalls_.empty());
}

// ---- Reporting a history entry.

TEST_F(WindowManagerFeedbackTest, AHistoryEntryIsReportedWithItsAudioOnlyWhenItsFileCanBeFound) {
    // The history destination of the settings window exposes a report callback, which is set only
    // while feedback is on.
    auto& manager = build(true);
    manager.showSettingsWindow(TavrinSettingsDestination::history);
    auto report = contents_.settings.back()->onHistoryFeedback;
    ASSERT_TRUE(report) << "feedback is on";

    // A retained entry, but the history has no folder: no audio (a stand-in path would pass for existing audio).
    auto retained = historyStoreEntry(3, "kept", 64, 1000);
    EXPECT_FALSE(manager.historyEntryAudioURL(retained));
    report(retained);
    ASSERT_EQ(madeComposers_.size(), 1u);
    EXPECT_FALSE(composer(0).inputs.target.audioURL);
    EXPECT_FALSE(composer(0).inputs.canPlayAudio);

    // Mounted: the entry's file, playable only when it exists.
    mountAndLoad();
    // Once mounted, the audio path is the history folder plus the uppercased ID with ".m4a". The
    // file was never written, so it is not playable.
    EXPECT_EQ(manager.historyEntryAudioURL(retained), historyDirectory() / (retained.id.upperString() + ".m4a"));
    report(retained);
    ASSERT_EQ(madeComposers_.size(), 2u);
    EXPECT_TRUE(composer(1).inputs.target.audioURL);
    EXPECT_FALSE(composer(1).inputs.canPlayAudio) << "the file is missing";

    auto withoutAudio = retained;
    withoutAudio.audioRetained = false;
    // An entry whose audio was not retained has no audio path, even with the history mounted.
    EXPECT_FALSE(manager.historyEntryAudioURL(withoutAudio));
}

} // namespace
} // namespace orvane::testsupport
