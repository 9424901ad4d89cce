/*
 * Builds the named view states for the sheet snapshots: the microphone picker, the support contact
 * sheet and the technical report sheet. Each state pairs a window size with the objects and texts
 * expected in it, pixel probes against theme tokens, and a makeView closure. That closure builds a
 * fixture through makeFixture with the scene and hands the window only the fixture's model or
 * sheet, as a std::any. The fixtures stand on fakes: a sound system that never changes, an
 * in-memory defaults suite, and an in-memory report backend. The microphone states open the
 * popover in afterShown, and the report states drive the sheet to their stage on the scene's
 * virtual clock while the fixture is being built.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "concurrency/SerialQueue.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/LinuxCrypto.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"
#include "ui/qt/snapshots/SnapshotReportBackend.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

namespace transport = platform::AudioTransportType;

// One device of the still sound system: the object id the hardware calls use, the uid that
// deviceForUid matches, the name the picker shows, and a transport type from
// platform::AudioTransportType.
struct SheetsSnapshotDevice {
    platform::AudioObjectId id;
    // A borrowed C string; every device in this file comes from a constant built on string
    // literals, so the pointer stays valid for the program's life.
    const char* uid;
    const char* name;
    std::uint32_t transportType;
};

// Three devices with distinct ids 100, 101 and 102, from which each microphone state picks its
// listed set, its default input and its pin. The headset is never listed, only pinned, which makes
// the missing-pin state.
const SheetsSnapshotDevice kSheetsBuiltIn{100, "BuiltInMicrophoneDevice", "MacBook Pro Microphone", transport::builtIn};
const SheetsSnapshotDevice kSheetsUsb{101, "usb-yeti", "Yeti Stereo Microphone", transport::usb};
const SheetsSnapshotDevice kSheetsHeadset{102, "bt-airpods", "AirPods Pro", transport::bluetooth};

// A sound system that stands still: the devices and the default input the state names, and no changes to hear.
class SheetsSnapshotSoundSystem final : public platform::AudioHardware {
public:
    SheetsSnapshotSoundSystem(std::vector<SheetsSnapshotDevice> devices, platform::AudioObjectId defaultInput)
        : devices_(std::move(devices)), defaultInput_(defaultInput) {}

    // Ids come back in list order; an empty list gives an empty vector, not an error.
    platform::AudioResult<std::vector<platform::AudioObjectId>> devices() override {
        std::vector<platform::AudioObjectId> ids;
        for (const auto& device : devices_)
            ids.push_back(device.id);
        return ids;
    }
    // Returns the id it was given as is, even kAudioObjectUnknown in the empty state and even an
    // id that is not in the list.
    platform::AudioResult<platform::AudioObjectId> defaultInputDevice() override { return defaultInput_; }
    platform::AudioResult<platform::AudioObjectId> defaultOutputDevice() override {
        return platform::kAudioObjectUnknown;
    }
    // A linear search by uid that returns the first match. An unknown uid comes back as
    // kAudioObjectUnknown, not as an error, unlike the per-id reads, which fail with badObject.
    platform::AudioResult<platform::AudioObjectId> deviceForUid(std::string_view uid) override {
        for (const auto& device : devices_)
            if (uid == device.uid)
                return device.id;
        return platform::kAudioObjectUnknown;
    }
    // The per-id reads below go through read, so an id that is not listed yields badObject instead
    // of a value.
    platform::AudioResult<std::string> deviceUid(platform::AudioObjectId id) override {
        return read<std::string>(id, [](const SheetsSnapshotDevice& device) { return std::string(device.uid); });
    }
    platform::AudioResult<std::string> deviceName(platform::AudioObjectId id) override {
        return read<std::string>(id, [](const SheetsSnapshotDevice& device) { return std::string(device.name); });
    }
    platform::AudioResult<std::uint32_t> transportType(platform::AudioObjectId id) override {
        return read<std::uint32_t>(id, [](const SheetsSnapshotDevice& device) { return device.transportType; });
    }
    // Every listed device reports exactly one input stream.
    platform::AudioResult<std::uint32_t> inputStreamCount(platform::AudioObjectId id) override {
        return read<std::uint32_t>(id, [](const SheetsSnapshotDevice&) { return std::uint32_t{1}; });
    }
    // A listed device is always alive, and an unlisted id is badObject, not false.
    platform::AudioResult<bool> isAlive(platform::AudioObjectId id) override {
        return read<bool>(id, [](const SheetsSnapshotDevice&) { return true; });
    }
    // The listener is dropped and an empty subscription is returned, so no change ever reaches the
    // model and the state stays as it was built.
    platform::AudioResult<concurrency::Subscription>
    addListener(platform::AudioHardwareProperty, platform::AudioObjectId, concurrency::Executor&, Listener) override {
        return concurrency::Subscription();
    }

private:
    // Finds the device with this id and applies the projection to it. For example,
    // transportType(101) returns the USB transport, while transportType(102) in a state that lists
    // only 100 and 101 returns badObject.
    template <class T, class Value>
    platform::AudioResult<T> read(platform::AudioObjectId id, Value value) const {
        for (const auto& device : devices_)
            if (device.id == id)
                return value(device);
        return std::unexpected(platform::AudioHardwareStatus::badObject);
    }

    std::vector<SheetsSnapshotDevice> devices_;
    platform::AudioObjectId defaultInput_;
};

// The microphone choice over a still sound system, with the pin the state names.
struct MicrophoneSnapshotFixture {
    // The pin is written before the model is made, so it is already in the defaults the model
    // receives. The results of set are discarded because SnapshotDefaults::set always succeeds.
    MicrophoneSnapshotFixture(SnapshotScene& scene, std::vector<SheetsSnapshotDevice> devices,
                              platform::AudioObjectId defaultInput, std::optional<SheetsSnapshotDevice> pinned)
        : sound(std::move(devices), defaultInput) {
        // Both the uid and the name are stored. In the missing-pin state the pinned uid matches no
        // listed device, so deviceForUid returns kAudioObjectUnknown for it.
        if (pinned) {
            (void)defaults.set(MicInputSelectionStore::kSelectedDeviceUIDKey, std::string(pinned->uid));
            (void)defaults.set(MicInputSelectionStore::kSelectedDeviceNameKey, std::string(pinned->name));
        }
        // The model takes sound, defaults and notifications, which are already built by this
        // point. Because model is declared last, its reference is dropped before those members are
        // destroyed.
        model = std::make_shared<MicrophonePickerModel>(
            MicrophonePickerModel::Dependencies{.hardware = sound,
                                                .defaults = defaults,
                                                .notifications = notifications,
                                                .main = scene.time.main(),
                                                .logger = {scene.log, "com.varnel.dictation", "settings"}});
    }

    SheetsSnapshotSoundSystem sound;
    SnapshotDefaults defaults;
    platform::NotificationCenter notifications;
    std::shared_ptr<MicrophonePickerModel> model;
};

// The closure copies the device list, the default and the pin, so every build of the view makes a
// fresh fixture. The scene appears twice in the makeFixture call: once for makeFixture itself and
// once as the fixture's first constructor argument.
ViewMaker microphonePicker(std::vector<SheetsSnapshotDevice> devices, platform::AudioObjectId defaultInput,
                           std::optional<SheetsSnapshotDevice> pinned) {
    return windowContent(std::string(kMicrophonePickerViewName), [=](SnapshotScene& scene) -> std::any {
        return makeFixture<MicrophoneSnapshotFixture>(scene, scene, devices, defaultInput, pinned).model;
    });
}

// Opens the popover, as a click on the pill would.
void openMicrophonePopover(SnapshotScene&, QQuickItem& root) {
    // This sets the root's QML property directly. Qt's setProperty adds a dynamic property when
    // the root declares none, and such a property would open nothing.
    root.setProperty("open", true);
}

// A nullopt identifier gives the state without an identifier, which expects the divider, the
// identifier row and the hint to be hidden. The sheet's last argument is a callback that does
// nothing.
ViewMaker supportSheet(std::optional<std::string> identifier) {
    return windowContent(std::string(kSupportContactSheetViewName), [identifier](SnapshotScene&) -> std::any {
        return std::make_shared<SupportContactSheet>("support@tavrin.example", identifier, [] {});
    });
}

// The newest dictations of a mounted history, without audio.
class SheetsSnapshotHistory final : public DiagnosticAttachmentHistory {
public:
    // Returns one dictation with no retained audio, paired with the same lease value that
    // currentWriteLease returns.
    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const override {
        DictationHistoryEntry entry;
        entry.id = *platform::Uuid::parse("9a0e1f2b-1111-4222-8333-000000000001");
        entry.transcript = "Привет";
        // This matches loadAudio below, which yields no bytes.
        entry.audioRetained = false;
        return std::pair(HistoryWriteLease{"snapshots", 1}, std::vector{entry});
    }
    std::optional<HistoryWriteLease> currentWriteLease() const override { return HistoryWriteLease{"snapshots", 1}; }
    // Every entry is reported as kept, whatever its id or lease.
    HistoryEntryPresence entryPresence(const platform::Uuid&, const HistoryWriteLease&) const override {
        return HistoryEntryPresence::kept;
    }
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry, HistoryWriteLease) override {
        co_return std::vector<std::uint8_t>{};
    }
};

// The report sheet with both uploaders over a backend in memory, brought to the stage the state names: ready; sending
// (the backend holds its answer); or sent with the dictations included and their delivery refused, so the retry shows.
struct ReportSheetSnapshotFixture {
    // ready sends nothing. sending holds the backend so the answer never arrives while the fixture
    // is built. sent includes the dictations and sends: the report's own exchange completes, and
    // the attachments' sender refuses.
    enum class Stage { ready, sending, sent };

    // The signed-in account the report is sent for, and a bearer naming it.
    static constexpr const char* kSubject = "0b2a0c6e-3b1f-4d5e-9a7c-727272727272";
    // This is passed as the endpoint's token. The in-memory backend reads no header but
    // X-Request-ID, so it never checks the token.
    static constexpr const char* kBearer =
        "eyJhbGciOiJub25lIn0.eyJzdWIiOiIwYjJhMGM2ZS0zYjFmLTRkNWUtOWE3Yy03MjcyNzI3MjcyNzIifQ.";

    // Members are built in declaration order: time, crypto, fence, then backend through its
    // default initializer. All of them therefore exist before the body hands them to the
    // uploaders.
    ReportSheetSnapshotFixture(SnapshotScene& scene, Stage stage)
        : time(scene.time), fence(platform::Logger(scene.log, "com.varnel.dictation", "diagnostics")) {
        // Yields the same endpoint on every call, and both uploaders share it.
        auto endpoint = []() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
            co_return DiagnosticsEndpoint{"https://backend.invalid/v1/feedback", kBearer};
        };
        // The background queue and the scope come from the virtual clock, so the body work only
        // runs when runUntilIdle drives the clock.
        auto uploader = TechnicalDiagnosticUploader::make({.runtime = {.main = time.main(),
                                                                       .scope = time.scope(),
                                                                       .background = time.makeSerialQueue("bodies"),
                                                                       .crypto = crypto,
                                                                       .acceptancePolicyAllows = {}},
                                                           .endpointProvider = endpoint,
                                                           .session = backend,
                                                           .sendingSubject = std::string(kSubject),
                                                           .totalTimeout = TechnicalDiagnosticUploader::kTotalTimeout});
        // Its sender always throws a server error with status 502, so every attachment delivery is
        // refused and the sheet in the sent stage shows the retry.
        auto attachments = DiagnosticHistoryAttachmentUploader::make(
            {.main = time.main(),
             .scope = time.scope(),
             .endpointProvider = endpoint,
             .session = backend,
             .owner = FeedbackPrincipal::authenticatedSubject(kSubject),
             .sender = [](FeedbackSubmission, std::optional<std::vector<std::uint8_t>>, DiagnosticsEndpoint,
                          std::shared_ptr<platform::HttpSession>) -> concurrency::Task<void> {
                 throw FeedbackSendError::server(502);
                 // Although never reached, this co_return makes the lambda a coroutine, so the
                 // throw lands in the Task's promise instead of escaping from the call that starts
                 // the sender.
                 co_return;
             },
             .fence = fence,
             .crypto = crypto,
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = "412"});
        // The ready state's build line is checked against these version, build and OS fields.
        PreparedDictationTechnicalReport prepared;
        prepared.data = R"({"events":[]})";
        prepared.report.client.appVersion = "1.4.2";
        prepared.report.client.appBuild = "r-412";
        prepared.report.client.macOSVersion = "14.5.0";
        // No terminate hook is given, the scene's pasteboard backs the copy button, and the
        // closing callback does nothing.
        sheet = std::make_shared<TechnicalDiagnosticReportSheet>(
            TechnicalDiagnosticReportSheet::Dependencies{.prepared = std::move(prepared),
                                                         .uploader = std::move(uploader),
                                                         .attachments = std::move(attachments),
                                                         .history = std::make_shared<SheetsSnapshotHistory>(),
                                                         .main = time.main(),
                                                         .scope = time.scope(),
                                                         .terminateApplication = nullptr,
                                                         .pasteboard = scene.pasteboard},
            [] {});
        // The hold must come before send, so that the request's task waits in the backend and the
        // sheet stays in sending.
        if (stage == Stage::sending)
            backend->hold();
        // Including the dictations before send starts the attachments uploader too, so it meets
        // the 502 sender.
        if (stage == Stage::sent)
            sheet->setIncludeDictations(true);
        if (stage != Stage::ready)
            sheet->send();
        // Drains everything the send posted. In the sending stage the held answer keeps the
        // delivery open, and in the ready stage nothing was posted.
        time.runUntilIdle();
    }
    // A held answer goes out, so the delivery ends before the clock does.
    ~ReportSheetSnapshotFixture() {
        // Answers any task still held. In the ready and sent stages nothing is queued, so this
        // only clears the hold.
        backend->release();
        // Lets the released exchange finish on the clock while the members it uses still exist.
        time.runUntilIdle();
    }

    concurrency::VirtualTime& time;
    // Both uploaders take this by reference, and it is declared before sheet, so it outlives the
    // sheet's member reference.
    platform::linux_host::LinuxCrypto crypto;
    DiagnosticHistoryAttachmentDeletionFence fence;
    std::shared_ptr<SnapshotReportBackend> backend = std::make_shared<SnapshotReportBackend>();
    std::shared_ptr<TechnicalDiagnosticReportSheet> sheet;
};

// Like microphonePicker: the closure copies the stage and hands the window only the fixture's
// sheet.
ViewMaker reportSheet(ReportSheetSnapshotFixture::Stage stage) {
    return windowContent(std::string(kTechnicalReportSheetViewName), [stage](SnapshotScene& scene) -> std::any {
        return makeFixture<ReportSheetSnapshotFixture>(scene, scene, stage).sheet;
    });
}

} // namespace

// The microphone choice with its popover open (nothing pinned, a device pinned, the pinned device missing, no
// device at all), the support sheet with and without an identifier, and the report sheet ready, sending, and sent
// with the attachments' retry.
std::vector<ViewState> sheetsSnapshotStates() {
    // All four picker states share one size, the two probes and the popover opening.
    const QSize pickerSize{420, 300};
    // Each probe samples the named item at the given share and compares the pixel with a theme
    // token. Here the first popover item should show the surface colour and the pill should show
    // the popover background.
    const PixelProbe popoverSurface{
        .objectName = "microphonePickerPopoverItem1", .share = {0.02, 0.5}, .expected = token("surface")};
    const PixelProbe pillFill{
        .objectName = "microphonePickerPillFrame", .share = {0.06, 0.2}, .expected = token("popoverBackground")};
    using Stage = ReportSheetSnapshotFixture::Stage;
    // The same string is the sheet's input and the expected text. The sheet cuts it in the middle,
    // so it is listed under elidedOnPurpose.
    const std::string longIdentifier = "5f0c3a9b8e7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a3928170605f4e3";
    // A worked example, the pinned state: the built-in device is the default and the USB device is
    // pinned, so the pill shows the USB name, the automatic row names the built-in default and is
    // unchecked, and row 3 carries the USB name with its check. With nothing pinned and USB as the
    // default, the automatic row names the USB device and is the checked row.
    return {
        {.name = "sheets.microphone.nothingPinned",
         .size = pickerSize,
         .makeView = microphonePicker({kSheetsBuiltIn, kSheetsUsb}, kSheetsUsb.id, std::nullopt),
         .items = {{.objectName = "microphonePickerPillTitle", .text = "Yeti Stereo Microphone"},
                   {.objectName = "microphonePickerPopoverItem0RowLabel", .text = "Automatic (Yeti Stereo Microphone)"},
                   {.objectName = "microphonePickerPopoverItem0RowSubtitle", .text = "Из настроек звука Linux"},
                   {.objectName = "microphonePickerPopoverItem0RowCheck"},
                   {.objectName = "microphonePickerPopoverItem2RowDetail", .text = "Рекомендуется"},
                   {.objectName = "microphonePickerPopoverItem2RowCheck", .shown = false},
                   {.objectName = "microphonePickerPopoverItem3RowCheck", .shown = false}},
         .probes = {popoverSurface, pillFill},
         .afterShown = openMicrophonePopover},
        {.name = "sheets.microphone.pinned",
         .size = pickerSize,
         .makeView = microphonePicker({kSheetsBuiltIn, kSheetsUsb}, kSheetsBuiltIn.id, kSheetsUsb),
         .items = {{.objectName = "microphonePickerPillTitle", .text = "Yeti Stereo Microphone"},
                   {.objectName = "microphonePickerPopoverItem0RowLabel", .text = "Automatic (MacBook Pro Microphone)"},
                   {.objectName = "microphonePickerPopoverItem0RowCheck", .shown = false},
                   {.objectName = "microphonePickerPopoverItem3RowLabel", .text = "Yeti Stereo Microphone"},
                   {.objectName = "microphonePickerPopoverItem3RowCheck"}},
         .probes = {popoverSurface, pillFill},
         .afterShown = openMicrophonePopover},
        {.name = "sheets.microphone.missingPinned",
         .size = pickerSize,
         .makeView = microphonePicker({kSheetsBuiltIn, kSheetsUsb}, kSheetsUsb.id, kSheetsHeadset),
         .items = {{.objectName = "microphonePickerPillTitle", .text = "MacBook Pro Microphone"},
                   {.objectName = "microphonePickerPopoverItem0RowCheck", .shown = false},
                   {.objectName = "microphonePickerPopoverItem2RowLabel", .text = "MacBook Pro Microphone"},
                   {.objectName = "microphonePickerPopoverItem2RowCheck"},
                   {.objectName = "microphonePickerPopoverItem3RowCheck", .shown = false},
                   {.objectName = "microphonePickerPopoverItem4", .shown = false}},
         .probes = {popoverSurface, pillFill},
         .afterShown = openMicrophonePopover},
        {.name = "sheets.microphone.empty",
         .size = pickerSize,
         .makeView = microphonePicker({}, platform::kAudioObjectUnknown, std::nullopt),
         .items = {{.objectName = "microphonePickerPillTitle", .text = "Микрофон недоступен"},
                   {.objectName = "microphonePickerPopoverItem0RowLabel", .text = "Automatic"},
                   {.objectName = "microphonePickerPopoverItem0RowCheck"},
                   {.objectName = "microphonePickerPopoverItem2Text", .text = "Нет доступных микрофонов"}},
         .probes = {popoverSurface, pillFill},
         .afterShown = openMicrophonePopover},
        {.name = "sheets.support.withIdentifier",
         .size = {460, 330},
         .makeView = supportSheet(longIdentifier),
         .items = {{.objectName = "supportSheetTitle", .text = "Написать в поддержку"},
                   {.objectName = "supportSheetLead", .text = "Напишите нам из удобной вам почты."},
                   {.objectName = "supportSheetAddress", .text = "support@tavrin.example"},
                   {.objectName = "supportSheetDivider"},
                   {.objectName = "supportSheetIdentifierLabel", .text = "ID клиента"},
                   {.objectName = "supportSheetIdentifier", .text = longIdentifier},
                   {.objectName = "supportSheetHint",
                    .text = "Добавьте ID к письму — так мы быстрее найдём ваш аккаунт. Кнопка копирует его целиком."},
                   {.objectName = "supportSheetDoneLabel", .text = "Готово"}},
         .probes = {{.objectName = "supportSheetCard", .share = {0.01, 0.5}, .expected = token("windowBackground")},
                    {.objectName = "supportSheet", .share = {0.01, 0.01}, .expected = token("surface")}},
         // The identifier shows in a fixed frame, cut in its middle; its copy button copies it whole.
         .elidedOnPurpose = {"supportSheetIdentifier"}},
        {.name = "sheets.support.withoutIdentifier",
         .size = {460, 230},
         .makeView = supportSheet(std::nullopt),
         .items = {{.objectName = "supportSheetAddress", .text = "support@tavrin.example"},
                   {.objectName = "supportSheetDivider", .shown = false},
                   {.objectName = "supportSheetIdentifierRow", .shown = false},
                   {.objectName = "supportSheetHint", .shown = false}},
         .probes = {{.objectName = "supportSheetCard", .share = {0.01, 0.5}, .expected = token("windowBackground")}}},
        {.name = "sheets.report.ready",
         .size = {420, 420},
         .makeView = reportSheet(Stage::ready),
         .items = {{.objectName = "reportSheetTitle", .text = "Отчёт об ошибке"},
                   {.objectName = "reportSheetStatus", .text = std::string(TechnicalDiagnosticUploader::kReadyMessage)},
                   {.objectName = "reportSheetBuildLine", .text = "Linux 14.5.0 · Tavrin 1.4.2 (r-412)"},
                   {.objectName = "reportSheetOptInLabel", .text = "Приложить последние 10 диктовок — аудио и тексты"},
                   {.objectName = "reportSheetConsent",
                    .text = std::string(TechnicalDiagnosticReportSheet::kConsentText)},
                   {.objectName = "reportSheetSelectionError", .shown = false},
                   {.objectName = "reportSheetSendLabel", .text = "Отправить"},
                   {.objectName = "reportSheetSend", .opacity = 1.0},
                   {.objectName = "reportSheetNumber", .shown = false}},
         .probes = {{.objectName = "reportSheetSend", .share = {0.1, 0.5}, .expected = token("accent")},
                    {.objectName = "reportSheet", .share = {0.01, 0.01}, .expected = token("windowBackground")}}},
        {.name = "sheets.report.sending",
         .size = {420, 420},
         .makeView = reportSheet(Stage::sending),
         .items = {{.objectName = "reportSheetStatus",
                    .text = "Отправляем отчёт… Можно закрыть окно, пока Tavrin работает."},
                   {.objectName = "reportSheetSendLabel", .text = "Отправка…"},
                   {.objectName = "reportSheetSend", .opacity = 0.45},
                   {.objectName = "reportSheetNumber", .shown = false}},
         .probes = {{.objectName = "reportSheet", .share = {0.01, 0.01}, .expected = token("windowBackground")}}},
        {.name = "sheets.report.sentWithRetry",
         .size = {420, 460},
         .makeView = reportSheet(Stage::sent),
         .items = {{.objectName = "reportSheetStatus", .text = "Отчёт отправлен."},
                   {.objectName = "reportSheetSend", .shown = false},
                   {.objectName = "reportSheetNumber"},
                   {.objectName = "reportSheetCopyNumberLabel", .text = "Скопировать номер отчёта"},
                   {.objectName = "reportSheetRetryLabel", .text = "Повторить отправку вложений"},
                   {.objectName = "reportSheetRetry", .opacity = 1.0},
                   {.objectName = "reportSheetAttachmentStatus",
                    .text = std::string(DiagnosticHistoryAttachmentUploader::kUnconfirmedMessage)}},
         .probes = {{.objectName = "reportSheet", .share = {0.01, 0.01}, .expected = token("windowBackground")}}},
    };
}

} // namespace orvane::ui
