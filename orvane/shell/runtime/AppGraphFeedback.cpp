// The graph's feedback: the one deletion fence of the technical report's history attachments, the feedback client
// over the shared HTTP session, the feedback queue when the feedback switch is on, the attachment runtime of the hotkey
// diagnostics, the composer factory of the window manager, and the status menu's deletion pause.
#include "concurrency/Error.h"
#include "concurrency/Executor.h"
#include "concurrency/ServiceScope.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FeedbackQueueStorage.h"
#include "orvane/feedback/FriendFeedback.h"
#include "orvane/feedback/composer/ComposerHistory.h"
#include "orvane/feedback/composer/FeedbackComposerModel.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/status/UserDataDeletion.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/Crypto.h"

namespace orvane {

namespace {

// The name given to the serial queue that the feedback client receives as its file queue. The
// string only labels the queue.
constexpr const char* kFeedbackAudioQueueLabel = "com.varnel.dictation.feedback-audio";

// The composer's own capture: as the dictation's, 11 minutes of ring, a 10-minute cap, 1024-frame tap buffers.
constexpr AudioCaptureConfiguration kComposerCaptureConfiguration{
    .ringBufferDurationSeconds = 660.0, .maxRecordingDurationSeconds = 600.0, .tapBufferSize = 1024};

// Converts the runtime's feedback-queue endpoint into the queue's own endpoint type by moving
// across the URL, the token, the principal and the credential fingerprint. When the provider has
// no endpoint, the result is empty and the queue gets no endpoint either.
concurrency::Task<std::optional<FeedbackQueueEndpoint>>
feedbackQueueEndpoint(const RuntimeEndpointProviders& providers) {
    auto endpoint = co_await providers.feedbackQueue();
    if (!endpoint)
        co_return std::nullopt;
    co_return FeedbackQueueEndpoint{.url = std::move(endpoint->url),
                                    .token = std::move(endpoint->token),
                                    .principal = std::move(endpoint->principal),
                                    .credentialFingerprint = std::move(endpoint->credentialFingerprint)};
}

// A composer's submission goes through the queue in a task of the graph's scope: the stop phase cancels and awaits it,
// so no send is left to resume on the queue's storage once the graph is gone. A submission refused by a stop that
// already ran was never written.
concurrency::Task<FeedbackQueue::SendOutcome>
enqueueInGraphScope(concurrency::ServiceScope& scope, concurrency::Executor& main, std::shared_ptr<FeedbackQueue> queue,
                    FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                    std::optional<std::string> expectedNamespace) {
    // The send runs as a task of the graph's scope on the main executor, not inside this
    // coroutine. This coroutine only waits on the handle, which is what lets the scope's stop
    // phase cancel the send and wait for it.
    auto handle =
        scope.spawn(main, queue->enqueue(std::move(submission), std::move(audio), std::move(expectedNamespace)));
    try {
        co_return co_await handle;
    } catch (const concurrency::CancellationError&) {
        co_return FeedbackQueue::SendOutcome::failed;
    }
}

// The composer's take is transcribed in the graph's scope for the same reason; a stop ends it as a failed take.
concurrency::Task<TranscriptionResponse>
transcribeInGraphScope(concurrency::ServiceScope& scope, concurrency::Executor& main,
                       FeedbackComposerModel::TranscribeSession transcribe, AudioCaptureSessionResult take,
                       platform::Uuid requestID, std::optional<std::string> expectedNamespace) {
    // The composer's transcription closure is started as a task of the graph's scope on the main
    // executor. This coroutine returns whatever the handle yields.
    auto handle = scope.spawn(main, transcribe(std::move(take), requestID, std::move(expectedNamespace)));
    co_return co_await handle;
}

// The installation's friend code, made and stored on first use; without random bytes a report goes without one.
std::function<std::string()> friendCodeProvider(ChannelDefaults& defaults, platform::Crypto& crypto) {
    // The lambda holds references to the defaults and the crypto port, so both must outlive every
    // copy of the provider. Each call either loads the stored code or creates and stores a new
    // one.
    return [&defaults, &crypto] {
        try {
            return FriendFeedback::loadOrCreateCode(defaults, crypto);
        } catch (const platform::CryptoError&) {
            // An empty string means "no friend code" to the caller. Only crypto errors are mapped
            // to it; any other exception still propagates.
            return std::string();
        }
    };
}

} // namespace

// The order of construction matters. The fence is made first because the queue, the hotkey
// attachment runtime and the user-data deletion all take a reference to that one instance. The
// client is made before the queue and the attachment runtime because both are built from
// feedbackClient_.
void AppGraph::buildFeedback() {
    const PrivateFileBoundary& files = *foundation_.privateFiles;
    ChannelDefaults& defaults = *foundation_.channelDefaults;
    platform::Crypto& crypto = platform_.crypto;
    attachmentDeletionFence_ = std::make_unique<DiagnosticHistoryAttachmentDeletionFence>(
        Loggers::makeLogger(platform_.log, platform_.process, "diagnostics"));
    // The one acceptance flag configures both the feedback client and the user-data client below.
    const bool acceptance = foundation_.bakedClientConfig->isAcceptanceBuild();
    // The shared session already follows no redirect that would carry the bearer off its origin.
    feedbackClient_ = std::make_shared<FeedbackClient>(
        FeedbackClient::Dependencies{.sharedSession = httpSession_,
                                     .fileQueue = serviceRuntime_.makeSerialQueue(kFeedbackAudioQueueLabel),
                                     .files = files,
                                     .audioRoot = files.accountDataDirectory(),
                                     .crypto = crypto,
                                     .isAcceptanceBuild = acceptance,
                                     .logger = Loggers::makeLogger(platform_.log, platform_.process, "feedback")});
    // The queue is built only while the feedback switch is on. Otherwise feedbackQueue_ is not set
    // here, and the user-data deletion below receives it as it stands.
    if (FriendFeedback::isEnabled(platform_.process, defaults)) {
        const RuntimeEndpointProviders& providers = *endpointProviders_;
        const concurrency::Clocks& clocks = runtime_.clocks();
        // The channel stays empty when the bundle identifier has no namespace contract. Otherwise
        // it takes the contract's channel.
        std::optional<AppChannel> channel;
        if (const auto* contract = AppChannelNamespace::contract(platform_.process.bundleIdentifier()))
            channel = contract->channel;
        // The endpoint, principal and clock closures capture endpointProviders_ and the runtime's
        // clocks by reference, so both must outlive the queue. The queue writes into the feedback
        // queue directory of the private files.
        feedbackQueue_ = std::make_shared<FeedbackQueue>(
            FeedbackQueue::Dependencies{.files = files,
                                        .directory = files.feedbackQueueDirectory(),
                                        .endpointProvider = [&providers] { return feedbackQueueEndpoint(providers); },
                                        .principalProvider = [&providers] { return providers.feedbackPrincipal(); },
                                        .sender = FeedbackQueue::clientSender(feedbackClient_),
                                        .now = [&clocks] { return clocks.wallNow(); },
                                        .fence = *attachmentDeletionFence_,
                                        .crypto = crypto,
                                        .channel = channel,
                                        .logger = Loggers::makeLogger(platform_.log, platform_.process, "feedback")});
    }
    // Gives the hotkey diagnostics the same fence and client that feedback uses. The build string
    // is the bundle's CFBundleVersion info value. Because this is an emplace on an optional, a
    // second build would replace the earlier runtime.
    hotkeyDiagnostics_->attachmentRuntime.emplace(
        HistoryAttachmentRuntime{.fence = *attachmentDeletionFence_,
                                 .client = feedbackClient_,
                                 .friendCode = friendCodeProvider(defaults, crypto),
                                 .clientBuild = platform_.process.infoString("CFBundleVersion")});
    // These are bound again because the earlier bindings were local to the switch's block. The
    // deletion below needs them whether or not a queue was built.
    const RuntimeEndpointProviders& providers = *endpointProviders_;
    const concurrency::Clocks& clocks = runtime_.clocks();
    // Purges the owner's items directly from the queue folder on disk. This lets the deletion
    // clear queued feedback even when no queue object exists. The logger is moved into the closure
    // so it lives as long as the closure, while the files and clocks are held by reference.
    auto purgeQueuedFeedback =
        [&files, &clocks,
         logger = Loggers::makeLogger(platform_.log, platform_.process, "feedback")](const FeedbackPrincipal& owner) {
            FeedbackQueueStorage::purgeOwnedItemsInFolder(
                files, files.feedbackQueueDirectory(), owner, [&clocks] { return clocks.wallNow(); }, logger);
        };
    // The deletion gets the queue pointer (possibly empty), the on-disk purge, and the same fence
    // as the queue and the attachment runtime. Its endpoint is asked of the providers on each call
    // rather than fixed at build time.
    userDataDeletion_ = std::make_unique<UserDataDeletion>(
        UserDataDeletion::Dependencies{.queue = feedbackQueue_,
                                       .purgeQueuedFeedback = std::move(purgeQueuedFeedback),
                                       .fence = *attachmentDeletionFence_,
                                       .client = UserDataClient(httpSession_, acceptance),
                                       .endpoint = [&providers] { return providers.userData(); }});
}

// The returned factory captures this, so it must not be called once the graph is gone. Each call
// makes a new capture service and a new model for a single composer.
FeedbackComposerFactory AppGraph::feedbackComposerFactory() {
    return [this](FeedbackComposerInputs inputs) -> std::shared_ptr<FeedbackComposerRole> {
        // No composer is made without a queue to send through; the caller receives a null role
        // instead.
        if (!inputs.queue)
            return nullptr;
        concurrency::MainExecutor& main = runtime_.main();
        const concurrency::Clocks& clocks = runtime_.clocks();
        // Every composer records through its own capture service with the composer configuration.
        // This service is separate from the dictation's capture service.
        auto capture = AudioCaptureService::make({.runtime = serviceRuntime_,
                                                  .hardware = platform_.audio.hardware,
                                                  .inputUnits = platform_.audio.inputUnits,
                                                  .engines = platform_.audio.engines,
                                                  .defaults = *foundation_.channelDefaults,
                                                  .process = platform_.process,
                                                  .notifications = platform_.notificationCenter,
                                                  .systemState = platform_.systemState,
                                                  .logger = foundation_.loggers.audio},
                                                 kComposerCaptureConfiguration);
        auto model = FeedbackComposerModel::make({
            .main = main,
            .scope = scope_,
            .target = std::move(inputs.target),
            .enqueue =
                [this, queue = inputs.queue](FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                                             std::optional<std::string> expectedNamespace) {
                    return enqueueInGraphScope(scope_, runtime_.main(), queue, std::move(submission), std::move(audio),
                                               std::move(expectedNamespace));
                },
            .history = std::make_shared<DictationHistoryStoreComposerHistory>(*historyStore_),
            .transcribe =
                [this, transcribe = FeedbackComposerModel::transcribeViaSession(transcriptionManager_)](
                    AudioCaptureSessionResult take, platform::Uuid requestID,
                    std::optional<std::string> expectedNamespace) {
                    return transcribeInGraphScope(scope_, runtime_.main(), transcribe, std::move(take), requestID,
                                                  std::move(expectedNamespace));
                },
            .memoryAdmission = std::move(inputs.memoryAdmissionProvider),
            .capture = capture,
            .players = platform_.audioPlayers,
            .files = *foundation_.privateFiles,
            .crypto = platform_.crypto,
            .friendCode = friendCodeProvider(*foundation_.channelDefaults, platform_.crypto),
            .clientBuild = platform_.process.infoString("CFBundleVersion"),
            .clientAppBundleID = platform_.process.bundleIdentifier(),
            .now = [&clocks] { return clocks.wallNow(); },
        });
        // The capture calls on its audio thread; the model hears it on the main thread, while it exists.
        std::weak_ptr<FeedbackComposerModel> weak = model;
        // The callbacks hold only a weak pointer to the model. As a result, the capture service
        // does not keep the model alive, and work already posted to main does nothing once the
        // model is released.
        AudioCaptureCallbacks callbacks;
        callbacks.onAudioLevel = [&main, weak](float level) {
            main.post([weak, level] {
                if (const auto composer = weak.lock())
                    composer->handleAudioLevel(level);
            });
        };
        // The duration the capture reports is dropped; the model is only told that the cap was
        // reached.
        callbacks.onMaxRecordingDurationReached = [&main, weak](double) {
            main.post([weak] {
                if (const auto composer = weak.lock())
                    composer->handleMaxRecordingDuration();
            });
        };
        // The callbacks are installed after the model exists, so the weak pointer they hold is
        // already bound when the first audio arrives.
        capture->setCallbacks(std::move(callbacks));
        return model;
    };
}

} // namespace orvane
