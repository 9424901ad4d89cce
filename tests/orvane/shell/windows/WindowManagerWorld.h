/*
 * Builds, per test, a DictationWindowManager over the fixture's simulated desktop, virtual time
 * and history store, with doubles that keep every argument they receive in public fields. A test
 * constructs the fixture, may call makeAccount with another authentication experience, then calls
 * build, which makes a default signed-in account when none exists and, with feedback on, attaches
 * a feedback queue. Tests then read windows through viewOf and modelOf, reach composers through
 * madeComposers_ in creation order, and change the session's published state in place. Teardown
 * drops the manager and then drains virtual time while the other members are still alive.
 */
#pragma once

// The window manager on the simulated desktop and virtual time, over a real history store on a temporary folder, a
// real account session service (its state set by the test) and a real history account adapter. The session is a
// double of its window role that records what it is asked; the content factory records what each window got; the
// feedback composers are doubles the test drives.
#include "tests/orvane/history/HistoryStoreTestSupport.h"

#include "concurrency/ServiceScope.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackComposerPhase.h"
#include "orvane/feedback/FeedbackComposerRole.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/session/roles/SessionWindowRole.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "platform/sim/SimDesktop.h"

#include <any>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testsupport {

// A feedback target by its request, snapshot and audio.
inline FeedbackTarget windowTestTarget(std::string requestID, std::optional<std::string> snapshot = std::nullopt,
                                       std::optional<std::filesystem::path> audio = std::nullopt) {
    FeedbackTarget target;
    target.requestID = std::move(requestID);
    target.transcriptSnapshot = std::move(snapshot);
    target.audioURL = std::move(audio);
    return target;
}

// Every setter stores its argument in a public field, so a test can later read it or call it as
// the manager would.
class WindowTestSession final : public SessionWindowRole {
public:
    explicit WindowTestSession(DictationHistoryStore& store) : store_(store) {}

    const DictationSessionPublishedState& published() const override { return published_; }
    void setHotkeyActivationAllowed(bool allowed, std::string_view source) override {
        // Calls are appended in order with their source, while hotkeyAllowed keeps only the latest
        // value.
        hotkeyCalls.emplace_back(allowed, std::string(source));
        hotkeyAllowed = allowed;
    }
    void setScopedHotkeyEventHandler(ScopedHotkeyEventHandler handler) override { scopedHandler = std::move(handler); }
    void setFeedbackContentOwnershipProvider(std::function<bool()> provider) override {
        ownershipProvider = std::move(provider);
    }
    bool isMemoryAdmissionOpenNow() const override { return admissionNow; }
    DictationHistoryStore& historyStore() override { return store_; }
    // Records the lease and finishes at once without touching the store, so a test sees what the
    // manager asked to clear rather than any effect on the history.
    concurrency::Task<void> clearHistory(HistoryWriteLease lease) override {
        clearedLeases.push_back(lease);
        co_return;
    }

    // The session hands a hotkey event to its scoped handler first; true: taken.
    bool deliverHotkey(const GlobalHotkeyEvent& event) { return scopedHandler && scopedHandler(event); }

    // Starts from authorized microphone, granted accessibility, right command and tap toggle;
    // withdrawMicrophone and grantMicrophone change this object in place.
    DictationSessionPublishedState published_{
        MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
        GlobalHotkeyShortcutPreset::rightCommand, RecordingActivationMode::tapToggle};
    std::vector<std::pair<bool, std::string>> hotkeyCalls;
    bool hotkeyAllowed = true;
    ScopedHotkeyEventHandler scopedHandler;
    std::function<bool()> ownershipProvider;
    bool admissionNow = true;
    std::vector<HistoryWriteLease> clearedLeases;

private:
    // Refers to the store of the fixture base, which is built before this session and destroyed
    // after it.
    DictationHistoryStore& store_;
};

// A composer whose answers the test gives.
class WindowTestComposer final : public FeedbackComposerRole {
public:
    explicit WindowTestComposer(FeedbackComposerInputs inputs) : inputs(std::move(inputs)) {}

    // A recording is stopped before the answer, which moves the phase to transcribing. The
    // completion is then held and answered with agreesToLeave at once when answersAtOnce is set;
    // otherwise it waits for the test to call answerLeave.
    void requestLeave(std::function<void(bool)> completion) override {
        ++leaveRequests;
        if (isRecording())
            stopRecording();
        pendingLeave = std::move(completion);
        if (answersAtOnce)
            answerLeave(agreesToLeave);
    }
    void answerLeave(bool agreed) {
        // std::exchange empties pendingLeave before the call, so each completion runs at most once
        // even if answerLeave is called again or the completion leads to another requestLeave.
        if (auto completion = std::exchange(pendingLeave, nullptr))
            completion(agreed);
    }
    bool hasWorkInProgress() const override { return workInProgress; }
    void handleHotkey(const GlobalHotkeyEvent& event, bool holdToTalk) override {
        hotkeys.emplace_back(event, holdToTalk);
    }
    // Counts the stop and sets transcribing whatever the phase was, so isRecording turns false
    // after any stop.
    void stopRecording() override {
        ++stops;
        phaseNow = FeedbackComposerPhase::of(FeedbackComposerPhase::Kind::transcribing);
    }
    void invalidateAccount() override { ++invalidations; }
    bool isRecording() const override { return phaseNow.kind == FeedbackComposerPhase::Kind::recording; }

    FeedbackComposerInputs inputs;
    bool answersAtOnce = true;
    bool agreesToLeave = true;
    bool workInProgress = false;
    FeedbackComposerPhase phaseNow;
    std::function<void(bool)> pendingLeave;
    int leaveRequests = 0;
    int stops = 0;
    int invalidations = 0;
    std::vector<std::pair<GlobalHotkeyEvent, bool>> hotkeys;
};

// Records what each window's content was made with; the content's model is the inputs themselves.
class WindowTestContents final : public WindowContentFactory {
public:
    // The stored pointer and the returned model are the same object, so modelOf yields the inputs
    // recorded here and a test can invoke their callbacks; the vectors keep every window's inputs
    // in the order they were made.
    platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) override {
        settings.push_back(std::make_shared<SettingsContentInputs>(std::move(inputs)));
        return {.viewName = "SettingsView", .viewModel = settings.back()};
    }
    platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) override {
        onboarding.push_back(std::make_shared<OnboardingContentInputs>(std::move(inputs)));
        return {.viewName = "OnboardingView", .viewModel = onboarding.back()};
    }
    platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) override {
        composers.push_back(std::make_shared<FeedbackComposerContentInputs>(std::move(inputs)));
        return {.viewName = "FeedbackComposerView", .viewModel = composers.back()};
    }

    std::vector<std::shared_ptr<SettingsContentInputs>> settings;
    std::vector<std::shared_ptr<OnboardingContentInputs>> onboarding;
    std::vector<std::shared_ptr<FeedbackComposerContentInputs>> composers;
};

class WindowManagerWorld : public HistoryStoreFixture {
protected:
    WindowManagerWorld() {
        // Set before makeAccount builds a BakedClientConfig from this same process, so the value
        // is in place when that config is made.
        desktop_.process().setInfoValue("OVClientAuthMode", platform::PropertyValue("jwtOnly"));
        journal_ = std::make_shared<SupportDiagnosticJournal>(time_.main());
        // Makes adapter_ hold a value from the start, since build dereferences it.
        resetAdapter();
    }

    ~WindowManagerWorld() override {
        // Dropping the manager first and then running virtual time lets work it left queued run
        // out while the desktop, store and account it used still exist.
        manager_.reset();
        time_.runUntilIdle();
    }

    // The account service of a build with `experience`, signed in unless told otherwise.
    void makeAccount(AppAuthenticationExperience experience = AppAuthenticationExperience::emailRegistration) {
        // The config is held by pointer because the account service is given a reference to it, so
        // it must stay alive as long as account_.
        baked_ = std::make_unique<BakedClientConfig>(desktop_.process());
        SupabaseAuthServiceOptions options;
        options.authenticationExperience = experience;
        options.clientAuthMode = BakedClientConfig::ClientAuthMode::jwtOnly;
        options.backgroundRefreshAllowed = false;
        SupabaseAuthOperations operations;
        // Stands in for the backend sign-out: it only counts calls and finishes without any
        // network.
        operations.signOut = [this]() -> concurrency::Task<void> {
            ++backendSignOuts_;
            co_return;
        };
        account_ = SupabaseAuthService::make(
            SupabaseAuthServiceDependencies{time_.main(), time_, scope_, desktop_.crypto(),
                                            platform::Logger(desktop_.log(), "test", "auth"), desktop_.process(),
                                            *baked_, accountDefaults_, journal_, journal_, counters_, nullptr,
                                            std::nullopt, nullptr, nullptr, nullptr, nullptr},
            std::move(operations), options);
        // The state is set directly to signed in, skipping any sign-in flow, so build sees an
        // account that is already signed in.
        account_->state() = SupabaseAuthState::signedIn(std::string("user@example.com"));
    }

    DictationWindowManager& build(bool feedback = false) {
        if (!account_)
            makeAccount();
        // Read later through isFriendFeedbackEnabled, so a test can flip feedbackOn_ after build.
        feedbackOn_ = feedback;
        manager_ = DictationWindowManager::make({
            .windows = desktop_.windows(),
            .application = desktop_.application(),
            .main = time_.main(),
            .scope = scope_,
            .trace = trace_,
            .defaults = channelDefaults_,
            .session = session_,
            .account = *account_,
            .historyAdapter = *adapter_,
            .contents = contents_,
            .onboardingSignInRequired = [this] { return signInRequired_; },
            .isFriendFeedbackEnabled = [this] { return feedbackOn_; },
            .composers =
                [this](FeedbackComposerInputs inputs) {
                    // Each composer is kept, so it stays alive after the manager lets go and a
                    // test reaches it by index in creation order.
                    madeComposers_.push_back(std::make_shared<WindowTestComposer>(std::move(inputs)));
                    return madeComposers_.back();
                },
            .feedbackTargets = {.fromHistoryEntry =
                                    [this](const FeedbackTarget& target,
                                           const std::optional<DictationHistoryEntry>& entry,
                                           const std::optional<std::filesystem::path>& audio) {
                                        // Every call is recorded. With an entry found, the
                                        // duration and the given audio are copied into the target;
                                        // without one the target returns unchanged, so a target
                                        // built with audio X and no entry keeps X.
                                        targetSourceCalls_.push_back({entry, audio});
                                        FeedbackTarget enriched = target;
                                        if (entry) {
                                            enriched.durationSeconds = entry->durationSeconds;
                                            enriched.audioURL = audio;
                                        }
                                        return enriched;
                                    },
                                .fromPendingDictation =
                                    [](const DictationHistoryEntry& entry,
                                       const std::optional<std::filesystem::path>& audio) {
                                        // The request identifier is the entry's identifier in
                                        // upper case and the snapshot is its transcript.
                                        return windowTestTarget(entry.id.upperString(), entry.transcript, audio);
                                    }},
            .fileExists = [](const std::filesystem::path& path) { return std::filesystem::exists(path); },
        });
        // A queue is attached only when feedback is on; otherwise the manager has none.
        if (feedback)
            manager_->setFeedbackQueue(makeFeedbackQueue());
        return *manager_;
    }

    // A queue on the fixture's private folder; the composers here are doubles, so nothing is ever enqueued or sent.
    std::shared_ptr<FeedbackQueue> makeFeedbackQueue() {
        // Both providers answer nullopt and the sender is empty, so the queue has no endpoint or
        // principal to send with.
        return std::make_shared<FeedbackQueue>(FeedbackQueue::Dependencies{
            .files = boundary_,
            .directory = boundary_.feedbackQueueDirectory(),
            .endpointProvider = []() -> concurrency::Task<std::optional<FeedbackQueueEndpoint>> {
                co_return std::nullopt;
            },
            .principalProvider = []() -> concurrency::Task<std::optional<FeedbackPrincipal>> {
                co_return std::nullopt;
            },
            .sender = {},
            .now = [this] { return time_.wallNow(); },
            .fence = fence_,
            .crypto = crypto_,
            .channel = std::nullopt,
            .logger = platform::Logger(desktop_.log(), "test", "feedback")});
    }

    DictationWindowManager& manager() { return *manager_; }
    platform::sim::SimApplicationWindows& windows() { return desktop_.windows(); }
    auto& published() { return session_.published_; }

    template <class Model>
    std::shared_ptr<Model> modelOf(platform::WindowID window) {
        const platform::WindowContent* content = windows().content(window);
        // No content, or content without a model, gives nullptr; asking for the wrong Model type
        // throws std::bad_any_cast instead.
        if (!content || !content->viewModel.has_value())
            return nullptr;
        return std::any_cast<std::shared_ptr<Model>>(content->viewModel);
    }
    std::string viewOf(platform::WindowID window) {
        const platform::WindowContent* content = windows().content(window);
        // A window without content reads as an empty view name.
        return content ? content->viewName : std::string();
    }
    bool onboardingInProgress() {
        // A key never written counts as not in progress.
        return channelDefaults_.boolValue(DictationWindowManager::kOnboardingInProgressKey).value_or(false);
    }
    void withdrawMicrophone() { published().microphonePermissionStatus = MicrophonePermissionStatus::denied; }
    void grantMicrophone() { published().microphonePermissionStatus = MicrophonePermissionStatus::authorized; }

    // The trace file's lines, in order.
    std::vector<std::string> traceLines() {
        // A missing trace file opens as a failed stream, so the loop never runs and the result is
        // empty, which is how a test checks that nothing was traced.
        std::vector<std::string> lines;
        std::ifstream in(traceFile_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Members are initialized in declaration order after the base, so the desktop can use the
    // base's time and temporary folder, and traceFile_ is set before trace_ is built from it.
    platform::sim::SimDesktop desktop_{time_, {.fileSystemRoot = temporary_.path() / "desktop"}};
    std::filesystem::path traceFile_ = temporary_.path() / "trace.log";
    LaunchTrace trace_{traceFile_, time_};
    concurrency::ServiceScope scope_{time_};
    // Preferences the manager reads and writes, such as the onboarding key, kept apart from the
    // account service's own suite.
    platform::sim::SimPreferencesSuite channelDefaults_{"channel"};
    std::shared_ptr<platform::sim::SimPreferencesSuite> accountDefaults_ =
        std::make_shared<platform::sim::SimPreferencesSuite>("account");
    std::shared_ptr<SupportDiagnosticJournal> journal_;
    TavrinIdleActivityCounters counters_;
    std::unique_ptr<BakedClientConfig> baked_;
    std::shared_ptr<SupabaseAuthService> account_;
    int backendSignOuts_ = 0;
    // Counted by the adapter's unmount callback.
    int unmounts_ = 0;
    // A fresh adapter (nothing mounted, no sign-out prepared).
    HistoryAuthLifecycleAdapter& resetAdapter() {
        // emplace destroys any earlier adapter first. The fresh one always reports a backend
        // identity, authority generation 1 and the token "token", and its mount always succeeds
        // and maps to the base's kNamespace.
        adapter_.emplace(HistoryAuthLifecycleAdapter::Dependencies{
            .accountHasBackendIdentity = [] { return true; },
            .authorityGenerationProvider = [] { return std::uint64_t{1}; },
            .accessTokenProvider = []() -> concurrency::Task<std::optional<std::string>> { co_return "token"; },
            .mountJWT = [](const std::string&) { return true; },
            .unmount = [this] { ++unmounts_; },
            .namespaceOfToken =
                [](const std::string&) { return HistoryAccountNamespace::fromDirectoryName(kNamespace); },
        });
        return *adapter_;
    }
    std::optional<HistoryAuthLifecycleAdapter> adapter_;
    // Built from the base fixture's store_, which is initialized before any member of this class.
    WindowTestSession session_{store_};
    WindowTestContents contents_;
    bool signInRequired_ = false;
    bool feedbackOn_ = false;
    std::vector<std::shared_ptr<WindowTestComposer>> madeComposers_;
    // One call of fromHistoryEntry: the entry it was given, if any, and the audio path.
    struct TargetSourceCall {
        std::optional<DictationHistoryEntry> entry;
        std::optional<std::filesystem::path> audio;
    };
    std::vector<TargetSourceCall> targetSourceCalls_;
    // Passed to every feedback queue that makeFeedbackQueue builds.
    DiagnosticHistoryAttachmentDeletionFence fence_{platform::Logger(desktop_.log(), "test", "diagnostics")};
    std::shared_ptr<DictationWindowManager> manager_;
};

} // namespace orvane::testsupport
