// The roles' answers: each goes to the handler that owns what it asks about.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/handlers/SessionHandlers.h"

namespace orvane {

// Checks the main thread through the context before asking the hotkey handler.
bool DictationSessionCoordinator::hasUsableHotkey() const {
    handlers_->context.assertOnMain();
    return handlers_->hotkeys.hasUsableHotkey();
}

// Returns the capture handler's level signal by reference, so subscribers see that handler's own
// signal.
concurrency::Signal<float>& DictationSessionCoordinator::audioLevelPublisher() {
    return handlers_->capture.audioLevel();
}

// True while the undo handler's holds contain audio.
bool DictationSessionCoordinator::hasHeldUndoAudio() const {
    return handlers_->undo.holds().held().has_value();
}

// Each undo and manual-paste action goes to the undo handler, which owns the held audio, cancelled
// text and paste text; the returned flag is that handler's.
bool DictationSessionCoordinator::transcribeHeldUndoAudio() {
    return handlers_->undo.transcribeHeldUndoAudio();
}

bool DictationSessionCoordinator::replayCancelledText() {
    return handlers_->undo.replayCancelledText();
}

bool DictationSessionCoordinator::copyManualPasteText() {
    return handlers_->undo.copyManualPasteText();
}

void DictationSessionCoordinator::startManualPasteReplay() {
    handlers_->undo.startManualPasteReplay();
}

// The landing label and late cloud copy targets belong to the delivery and results handlers
// respectively.
void DictationSessionCoordinator::labelElectronLanding(const platform::Uuid& entryID, const std::string& label) {
    handlers_->delivery.labelElectronLanding(entryID, label);
}

void DictationSessionCoordinator::removeLateCloudCopyTarget(const platform::Uuid& requestID) {
    handlers_->results.removeLateCloudCopyTarget(requestID);
}

DictationHistoryStore& DictationSessionCoordinator::historyStore() {
    return handlers_->context.historyStore();
}

// Memory pressure is applied by the finalization handler; the termination and protection decisions
// below go to the results handler.
void DictationSessionCoordinator::applyMemoryPressure(AppMemoryPressureLevel level) {
    handlers_->finalization.applyMemoryPressure(level);
}

bool DictationSessionCoordinator::isSafeToTerminateUnderMemoryLimit() {
    return handlers_->results.isSafeToTerminateUnderMemoryLimit();
}

bool DictationSessionCoordinator::protectRecoverableRecordings() {
    return handlers_->results.protectRecoverableRecordings();
}

// Optional footprint and peak readings are passed through unchanged, together with the hard limit.
void DictationSessionCoordinator::reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action,
                                                            std::optional<std::uint64_t> footprint,
                                                            std::optional<std::uint64_t> peak,
                                                            std::uint64_t hardLimit) {
    handlers_->gates.reevaluateMemoryAdmission(action, footprint, peak, hardLimit);
}

bool DictationSessionCoordinator::mountHistory(const std::string& accessToken) {
    return handlers_->results.mountHistory(accessToken);
}

// Returns the results handler's task without awaiting it; the lease is moved into it.
concurrency::Task<void> DictationSessionCoordinator::clearHistory(HistoryWriteLease lease) {
    return handlers_->results.clearHistory(std::move(lease));
}

void DictationSessionCoordinator::requestAccessibilityPermission() {
    handlers_->hotkeys.requestAccessibilityPermission();
}

void DictationSessionCoordinator::requestMicrophonePermission() {
    handlers_->hotkeys.requestMicrophonePermission();
}

// Permission requests, preset choice and activation are all owned by the hotkey handler.
void DictationSessionCoordinator::selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) {
    handlers_->hotkeys.selectHotkeyPreset(preset);
}

void DictationSessionCoordinator::setHotkeyActivationAllowed(bool allowed, std::string_view source) {
    handlers_->hotkeys.setHotkeyActivationAllowed(allowed, source);
}

// Stored on the coordinator itself rather than on a handler; handleHotkeyEvent offers each event
// to it before any other routing.
void DictationSessionCoordinator::setScopedHotkeyEventHandler(ScopedHotkeyEventHandler handler) {
    scopedHotkeyEventHandler_ = std::move(handler);
}

void DictationSessionCoordinator::setFeedbackContentOwnershipProvider(std::function<bool()> provider) {
    handlers_->results.setFeedbackContentOwnershipProvider(std::move(provider));
}

// Admission is answered by the gates handler.
bool DictationSessionCoordinator::isMemoryAdmissionOpenNow() const {
    return handlers_->gates.isMemoryAdmissionOpenNow();
}

MemoryPauseSummary DictationSessionCoordinator::memoryPauseSummary() const {
    return handlers_->results.memoryPauseSummary();
}

// Reads through the context's store, the same one historyStore() returns.
const HistoryStorePublishedState& DictationSessionCoordinator::historyPublished() const {
    return handlers_->context.historyStore().published();
}

void DictationSessionCoordinator::refreshPermissions() {
    handlers_->hotkeys.refreshPermissionStatuses();
}

void DictationSessionCoordinator::setRecordingActivationMode(RecordingActivationMode mode) {
    handlers_->hotkeys.setRecordingActivationMode(mode);
}

// Dictation counts as in progress exactly when the hotkey handler would defer reconfiguring the
// hotkey.
bool DictationSessionCoordinator::isDictationInProgress() const {
    return handlers_->hotkeys.shouldDeferHotkeyReconfiguration();
}

// Sets only the published error text; the session state is left unchanged.
void DictationSessionCoordinator::showErrorMessage(std::string message) {
    published_.lastErrorMessage = std::move(message);
}

MicrophonePermissionStatus DictationSessionCoordinator::microphonePermissionStatus() const {
    return published_.microphonePermissionStatus.get();
}

// Any status other than granted counts as not granted.
bool DictationSessionCoordinator::accessibilityPermissionGranted() const {
    return published_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
}

bool DictationSessionCoordinator::isHotkeyActivationAllowed() const {
    return handlers_->hotkeys.isActivationAllowed();
}

bool DictationSessionCoordinator::isHotkeyMonitorStarted() const {
    return handlers_->hotkeys.isMonitorStarted();
}

// The source string labels which caller asked for the refresh.
void DictationSessionCoordinator::refreshHotkeyMonitor(std::string_view source) {
    handlers_->hotkeys.refreshHotkeyMonitor(source);
}

// The main-thread check runs on the call, before the report task is handed back.
concurrency::Task<std::optional<PreparedDictationTechnicalReport>>
DictationSessionCoordinator::prepareTechnicalDiagnosticReport() {
    handlers_->context.assertOnMain();
    return handlers_->technicalReport.prepareTechnicalDiagnosticReport();
}

} // namespace orvane
