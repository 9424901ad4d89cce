/*
 * Describes the feedback composer window's snapshot states. Each state is an `Arrangement`, and
 * `feedbackComposer` turns it into a view maker. When the scene builds, that maker creates a
 * scene-owned fixture. The fixture makes a composer model with inert collaborators, overwrites the
 * model's published fields from the arrangement, builds the view and opens the popover or
 * transcript if asked. Each state then lists the item texts, visibility and opacity it expects,
 * plus pixel probes sampled at fractional positions of named items.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/feedback/composer/FeedbackComposerModel.h"
#include "orvane/feedback/composer/FeedbackComposerView.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcess.h"
#include "ui/qt/host/ViewEngine.h"

#include <unistd.h>

#include <fstream>

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// A snapshot never plays: the composer only asks for a player when its play button is clicked.
class FeedbackSnapshotNoPlayers final : public platform::AudioPlayerFactory {
public:
    // Every request for a player fails with an "unavailable" error, whatever descriptor is passed.
    std::unique_ptr<platform::AudioPlayer> makePlayer(int) override {
        throw platform::AudioPlayerError(platform::AudioPlayerErrorCode::unavailable, "snapshots play nothing");
    }
};

// A snapshot records nothing: the recording phase is set on the model, and the stop its view asks for when the window
// goes never completes.
class FeedbackSnapshotSilentCapture final : public AudioCaptureControlling {
public:
    // Each capture request is accepted and dropped; none of the completions or handlers is ever
    // called.
    void startCapture(std::optional<AudioCaptureRecoveryIdentity>, StartCompletion) override {}
    void startCaptureSynchronously(std::optional<AudioCaptureRecoveryIdentity>) override {}
    void stopCapture(StallHandler, ResultReady, StopCompletion) override {}
    void scheduleWarmUp() override {}
    AudioCaptureDeadlineStatistics deadlineStatistics() const override { return {}; }
    // Returns a default-constructed configuration held as a member, so the reference stays valid
    // as long as this capture object lives.
    const AudioCaptureConfiguration& configuration() const override { return configuration_; }
    std::int64_t ringCapacityDiagnosticBytes() const override { return 0; }
    // Reports that no recording is wanted.
    bool desiredRecording() const override { return false; }

private:
    AudioCaptureConfiguration configuration_;
};

// The feedback window over a composer model whose published state the arrangement sets (nothing is sent, recorded or
// stored: the model has no history, a capture that hears nothing and a queue that refuses). Playable audio is a small
// file the fixture makes and removes.
struct FeedbackSnapshotFixture {
    // The defaults are the idle empty state that `feedbackComposer({})` draws: a short transcript,
    // no audio, no typed text, the default phase, no receipt, and popover and transcript both
    // closed.
    struct Arrangement {
        std::string transcript = "Привет, мир. Встреча перенесена на четверг.";
        bool audio = false;
        std::string text = {};
        FeedbackComposerPhase phase = {};
        // Copied into the model's `hasUnstoredDictation`.
        bool unstored = false;
        std::optional<std::string> receipt = std::nullopt;
        bool detailsOpen = false;
        bool expanded = false;
    };

    // The members `files` and `players` are already built when this body runs, since members are
    // initialized before it, so the model can be given them.
    FeedbackSnapshotFixture(SnapshotScene& scene, const Arrangement& arrangement) {
        FeedbackTarget target;
        // A fixed request ID keeps the target identical on every run.
        target.requestID = "3E5F7A9B-1C2D-4E6F-8A0B-C1D2E3F4A5B6";
        target.transcriptSnapshot = arrangement.transcript;
        if (arrangement.audio) {
            // The process ID keeps parallel snapshot processes from sharing one path; for example,
            // PID 4242 gives "orvane-feedback-snapshot-4242.m4a" in the temporary folder.
            audioFile = std::filesystem::temp_directory_path() /
                        ("orvane-feedback-snapshot-" + std::to_string(::getpid()) + ".m4a");
            // Writes only the three bytes "m4a", not decodable audio; the player factory above
            // throws before anything could read it.
            std::ofstream(*audioFile, std::ios::binary) << "m4a";
            target.audioURL = audioFile;
        }
        // Sending always yields `failed`, there is no history, memory admission is refused and
        // capture hears nothing. `now` holds `scene.time` by reference, so the scene must outlive
        // the model.
        model = FeedbackComposerModel::make(
            {.main = scene.time.main(),
             .scope = scene.time.scope(),
             .target = std::move(target),
             .enqueue = [](FeedbackSubmission, std::optional<std::filesystem::path>, std::optional<std::string>)
                 -> concurrency::Task<FeedbackQueue::SendOutcome> { co_return FeedbackQueue::SendOutcome::failed; },
             .history = nullptr,
             .transcribe = {},
             .memoryAdmission = [] { return false; },
             .capture = std::make_shared<FeedbackSnapshotSilentCapture>(),
             .players = players,
             .files = files,
             .crypto = crypto,
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = std::nullopt,
             .clientAppBundleID = std::nullopt,
             .now = [&time = scene.time] { return time.wallNow(); }});
        // The published fields are set directly, so each snapshot shows its phase without running
        // the flow that would normally lead there.
        model->text = arrangement.text;
        model->phase = arrangement.phase;
        model->hasUnstoredDictation = arrangement.unstored;
        model->feedbackReceiptID = arrangement.receipt;
        // Closing does nothing; the pasteboard is the scene's.
        view = std::make_shared<FeedbackComposerView>(
            FeedbackComposerView::Dependencies{.model = model, .onClose = [] {}, .pasteboard = scene.pasteboard});
        // Each toggle is called at most once, and only when the arrangement asks for it.
        if (arrangement.detailsOpen)
            view->toggleDataDetails();
        if (arrangement.expanded)
            view->toggleTranscript();
    }
    // Runs before the members are destroyed and uses the `error_code` overload, so a file already
    // gone is not an error.
    ~FeedbackSnapshotFixture() {
        if (audioFile) {
            std::error_code ignored;
            std::filesystem::remove(*audioFile, ignored);
        }
    }
    // A copy would hold the same audio path and remove the file when either copy is destroyed.
    FeedbackSnapshotFixture(const FeedbackSnapshotFixture&) = delete;
    FeedbackSnapshotFixture& operator=(const FeedbackSnapshotFixture&) = delete;

    platform::linux_host::LinuxFileSystem fileSystem;
    platform::linux_host::LinuxProcess process;
    platform::linux_host::LinuxCrypto crypto;
    // Declared after `fileSystem`, `process` and `crypto`, so those three are built before this
    // member takes them.
    PrivateFileBoundary files{fileSystem, process, crypto};
    FeedbackSnapshotNoPlayers players;
    // Set only when the arrangement asks for audio; the destructor removes the file only then.
    std::optional<std::filesystem::path> audioFile;
    std::shared_ptr<FeedbackComposerModel> model;
    std::shared_ptr<FeedbackComposerView> view;
};

// The arrangement is captured by value, so every build of the view starts from the same
// arrangement. The fixture is made through `makeFixture` with the scene. The maker hands back only
// its view, wrapped in `std::any`.
ViewMaker feedbackComposer(FeedbackSnapshotFixture::Arrangement arrangement) {
    return windowContent(std::string(FeedbackComposerView::kViewName), [arrangement](SnapshotScene& scene) {
        return std::any(makeFixture<FeedbackSnapshotFixture>(scene, scene, arrangement).view);
    });
}

// Short form for phases that carry no message, unlike `sendFailed` and `recordFailed` below.
FeedbackComposerPhase feedbackPhase(FeedbackComposerPhase::Kind kind) {
    return FeedbackComposerPhase::of(kind);
}

} // namespace

// The feedback window at 440 × 570 in each of its phases: empty and typed, with playable audio while recording and
// while transcribing, sent with its receipt, queued, a failed send, a dictation the history has not taken, a long
// transcript collapsed and expanded, and the data-details popover.
std::vector<ViewState> feedbackSnapshotStates() {
    using Kind = FeedbackComposerPhase::Kind;
    const QSize size{440, 570};
    // Shared by the collapsed and expanded states, so the two differ only in the `expanded` flag.
    const std::string longTranscript =
        "Сегодня обсудили план на квартал. Нужно подготовить отчёт по продажам, согласовать бюджет с финансовым "
        "отделом, "
        "назначить встречу с подрядчиком и проверить сроки поставки оборудования.\nОтдельно — вопросы по найму.";
    // Samples the primary button 10% across and halfway down and expects the accent colour. It is
    // reused by each state whose primary button is enabled (typed, sent, send failed, unstored);
    // the idle empty state instead expects an opacity of 0.45.
    const PixelProbe enabledSend{
        .objectName = "feedbackComposerPrimary", .share = {0.1, 0.5}, .expected = token("accent")};
    // In the idle empty state there is no audio, so the "unavailable" line shows and the play
    // button is hidden. With no text the send button is dimmed.
    return {
        {.name = "feedback.idle.empty",
         .size = size,
         .makeView = feedbackComposer({}),
         .items = {{.objectName = "feedbackComposerHeader", .text = "Сообщить об ошибке в диктовке"},
                   {.objectName = "feedbackComposerCardTranscript",
                    .text = "Привет, мир. Встреча перенесена на четверг."},
                   {.objectName = "feedbackComposerCardAudioUnavailable",
                    .text = "Аудио этой диктовки недоступно для вложения."},
                   {.objectName = "feedbackComposerCardPlay", .shown = false},
                   {.objectName = "feedbackComposerCardExpandToggle", .shown = false},
                   {.objectName = "feedbackComposerEditorBoxPlaceholder", .text = "Что пошло не так?"},
                   {.objectName = "feedbackComposerEditorBoxHintText", .text = "Можно надиктовать"},
                   {.objectName = "feedbackComposerEditorBoxPulsingDot", .shown = false},
                   {.objectName = "feedbackComposerDetailsLink", .text = "Текст и технические сведения · Подробнее"},
                   {.objectName = "feedbackComposerStatus", .shown = false},
                   {.objectName = "feedbackComposerSubtleLabel", .text = "Отмена"},
                   {.objectName = "feedbackComposerPrimaryLabel", .text = "Отправить"},
                   {.objectName = "feedbackComposerPrimary", .opacity = 0.45}},
         .probes = {{.objectName = "feedbackComposerCard", .share = {0.99, 0.5}, .expected = token("buttonBackground")},
                    {.objectName = "feedbackComposerEditorBoxFrame",
                     .share = {0.99, 0.5},
                     .expected = token("surface")}}},
        {.name = "feedback.idle.typed",
         .size = size,
         .makeView = feedbackComposer({.text = "Лишняя запятая после «мир»"}),
         .items = {{.objectName = "feedbackComposerEditor", .text = "Лишняя запятая после «мир»"},
                   {.objectName = "feedbackComposerEditorBoxPlaceholder", .shown = false},
                   {.objectName = "feedbackComposerPrimary", .opacity = 1.0}},
         .probes = {enabledSend}},
        // Drawn while recording; the items are read once the window is hidden again, which stops the take as leaving
        // the window must (the hint then reads "Распознаю…").
        {.name = "feedback.audio.recording",
         .size = size,
         .makeView = feedbackComposer({.audio = true, .text = "Лишняя", .phase = feedbackPhase(Kind::recording)}),
         .items = {{.objectName = "feedbackComposerCardPlay", .opacity = 0.45},
                   {.objectName = "feedbackComposerCardAudioSwitch"},
                   {.objectName = "feedbackComposerCardAudioUnavailable", .shown = false},
                   {.objectName = "feedbackComposerEditorBoxHintText", .text = "Распознаю…"},
                   {.objectName = "feedbackComposerEditorBoxPulsingDot", .shown = false},
                   {.objectName = "feedbackComposerPrimary", .opacity = 0.45}},
         .probes = {{.objectName = "feedbackComposerEditorBoxRing",
                     .share = {0.5, 0.01},
                     .expected =
                         [](platform::Appearance appearance) {
                             // The expected ring colour is computed per appearance: the accent
                             // tint composited over the surface colour, so the probe holds for
                             // whichever appearance is drawn.
                             return over(tokenColor("accentTint", appearance), tokenColor("surface", appearance));
                         }}}},
        {.name = "feedback.audio.transcribing",
         .size = size,
         .makeView = feedbackComposer({.audio = true, .text = "Лишняя", .phase = feedbackPhase(Kind::transcribing)}),
         .items = {{.objectName = "feedbackComposerEditorBoxHintText", .text = "Распознаю…"},
                   {.objectName = "feedbackComposerStatus", .text = "Распознаю речь…"},
                   {.objectName = "feedbackComposerEditorBoxPulsingDot", .shown = false}},
         .probes = {}},
        {.name = "feedback.sent",
         .size = size,
         .makeView = feedbackComposer({.text = "Лишняя запятая",
                                       .phase = feedbackPhase(Kind::sent),
                                       .receipt = "3e5f7a9b-1c2d-4e6f-8a0b-c1d2e3f4a5b6"}),
         .items = {{.objectName = "feedbackComposerStatus", .text = "Спасибо! Отправлено ✓"},
                   {.objectName = "feedbackComposerSubtleLabel", .text = "Закрыть"},
                   {.objectName = "feedbackComposerPrimaryLabel", .text = "Скопировать номер"}},
         .probes = {enabledSend}},
        {.name = "feedback.queued",
         .size = size,
         .makeView = feedbackComposer({.text = "Лишняя запятая", .phase = feedbackPhase(Kind::queued)}),
         .items = {{.objectName = "feedbackComposerStatus", .text = "Сохранил — отправлю позже ✓"},
                   {.objectName = "feedbackComposerSubtleLabel", .text = "Закрыть"},
                   {.objectName = "feedbackComposerPrimary", .shown = false}},
         .probes = {}},
        {.name = "feedback.sendFailed",
         .size = size,
         .makeView = feedbackComposer(
             {.text = "Лишняя запятая",
              .phase = FeedbackComposerPhase::sendFailed(std::string(FeedbackComposerModel::kSendFailedMessage))}),
         .items = {{.objectName = "feedbackComposerStatus", .text = "Не удалось отправить — попробуй ещё раз."},
                   {.objectName = "feedbackComposerEditorBoxHintText", .text = "Можно надиктовать"},
                   {.objectName = "feedbackComposerPrimaryLabel", .text = "Отправить"}},
         .probes = {enabledSend}},
        {.name = "feedback.unstored",
         .size = size,
         .makeView = feedbackComposer(
             {.text = "Надиктованный комментарий",
              .phase = FeedbackComposerPhase::recordFailed(std::string(FeedbackComposerModel::kUnstoredMessage)),
              .unstored = true}),
         .items = {{.objectName = "feedbackComposerStatus",
                    .text = "Запись не сохранена в Историю. Результат пока доступен в этом окне. Повторите "
                            "сохранение."},
                   {.objectName = "feedbackComposerSubtleLabel", .text = "Закрыть без сохранения"},
                   {.objectName = "feedbackComposerPrimaryLabel", .text = "Повторить сохранение"}},
         .probes = {enabledSend}},
        {.name = "feedback.transcript.collapsed",
         .size = size,
         .makeView = feedbackComposer({.transcript = longTranscript}),
         .items = {{.objectName = "feedbackComposerCardExpandToggle", .text = "Показать полностью"},
                   {.objectName = "feedbackComposerCardTranscriptClipped"},
                   {.objectName = "feedbackComposerCardTranscriptArea", .shown = false}},
         .probes = {},
         // A long transcript is clipped to three lines until the user expands it.
         .elidedOnPurpose = {"feedbackComposerCardTranscriptClipped"}},
        {.name = "feedback.transcript.expanded",
         .size = size,
         .makeView = feedbackComposer({.transcript = longTranscript, .expanded = true}),
         .items = {{.objectName = "feedbackComposerCardExpandToggle", .text = "Свернуть"},
                   {.objectName = "feedbackComposerCardTranscriptArea"},
                   {.objectName = "feedbackComposerCardTranscriptClipped", .shown = false}},
         .probes = {}},
        {.name = "feedback.details",
         .size = size,
         .makeView = feedbackComposer({.detailsOpen = true}),
         .items = {{.objectName = "feedbackComposerDetails"},
                   {.objectName = "feedbackComposerDetailsText",
                    .text = "С отзывом могут отправиться исходная расшифровка, вариант редактирования, итоговый текст "
                            "и технические сведения, если они доступны. Аудио отправляется только при включённом "
                            "переключателе."}},
         .probes = {{.objectName = "feedbackComposerDetails",
                     .share = {0.5, 0.03},
                     .expected = token("popoverBackground")}}},
    };
}

} // namespace orvane::ui
