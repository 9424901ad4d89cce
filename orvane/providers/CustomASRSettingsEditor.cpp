/*
 * Keeps the main-thread state behind the custom speech-to-text settings: the slot list, the
 * selected slot, the JSON text being edited and a status line. Each action reads the current state
 * and calls the store; on success it replaces the whole state. On a store Error the state is kept,
 * and fail sets only the message and the error flag. Switching and adding first save the edited
 * text to the current slot, so an invalid text blocks the move instead of being dropped.
 */
#include "orvane/providers/CustomASRSettingsEditor.h"

#include "orvane/providers/CustomASRConfigurationStore.h"

#include <cassert>

namespace orvane {

CustomASRSettingsEditor::CustomASRSettingsEditor(concurrency::MainExecutor& main,
                                                 const CustomASRConfigurationStore& store,
                                                 ChannelDefaults& channelDefaults)
    : main_(main), store_(store), channelDefaults_(channelDefaults) {}

void CustomASRSettingsEditor::assertOnMain() const {
    // The assert disappears in release builds, and the cast keeps main_ counted as used there.
    assert(main_.isCurrent() && "the custom speech-to-text editor belongs to the main thread");
    (void)main_;
}

void CustomASRSettingsEditor::fail(std::string message) {
    // Rereads state_ rather than taking a caller's copy, so the edited text and the selection stay
    // as they were when the action failed.
    auto next = state_.get();
    next.statusMessage = std::move(message);
    next.hasError = true;
    state_.set(std::move(next));
}

void CustomASRSettingsEditor::load() {
    assertOnMain();
    CustomASRSettingsEditorState next;
    next.profiles = store_.profiles(channelDefaults_);
    next.selectedProfile = store_.activeProfile(channelDefaults_);
    next.configurationJSON = store_.profileText(next.selectedProfile, channelDefaults_);
    state_.set(std::move(next));
}

void CustomASRSettingsEditor::switchProfile(CustomASRProfileSlot slot) {
    assertOnMain();
    auto next = state_.get();
    // Choosing the slot that is already selected does nothing, not even a save.
    if (slot == next.selectedProfile)
        return;
    // If this save fails, the active slot stays unchanged, and the prefix tells the user to fix
    // the current text first.
    try {
        store_.saveProfileText(next.configurationJSON, next.selectedProfile, channelDefaults_);
    } catch (const Error& error) {
        fail(std::string(kFixCurrentJSONPrefix) + error.what());
        return;
    }
    try {
        store_.selectProfile(slot, channelDefaults_);
    } catch (const Error& error) {
        fail(error.what());
        return;
    }
    next.selectedProfile = slot;
    // Rereads from the store, so the new slot shows its stored text or its example profile.
    next.configurationJSON = store_.profileText(slot, channelDefaults_);
    next.statusMessage = "Активен " + slot.screenName();
    next.hasError = false;
    state_.set(std::move(next));
}

void CustomASRSettingsEditor::addProfile() {
    assertOnMain();
    auto next = state_.get();
    CustomASRProfileSlot added;
    try {
        store_.saveProfileText(next.configurationJSON, next.selectedProfile, channelDefaults_);
        // Passing false makes the copy come from the selected slot that was just saved, not from
        // the active one.
        added = store_.addProfile(next.selectedProfile, false, channelDefaults_);
    } catch (const Error& error) {
        fail(std::string(kFixCurrentJSONPrefix) + error.what());
        return;
    }
    // Reloads the list, because adding a profile adds a new slot to it.
    next.profiles = store_.profiles(channelDefaults_);
    next.selectedProfile = added;
    next.configurationJSON = store_.profileText(added, channelDefaults_);
    next.statusMessage = "Создан " + added.screenName();
    next.hasError = false;
    state_.set(std::move(next));
}

void CustomASRSettingsEditor::save() {
    assertOnMain();
    auto next = state_.get();
    try {
        store_.saveProfileText(next.configurationJSON, next.selectedProfile, channelDefaults_);
    } catch (const Error& error) {
        fail(error.what());
        return;
    }
    // Shows the text in its stored form, where a key held in the Keychain appears as the marker.
    next.configurationJSON = store_.profileText(next.selectedProfile, channelDefaults_);
    next.statusMessage = "Сохранён " + next.selectedProfile.screenName();
    next.hasError = false;
    state_.set(std::move(next));
}

void CustomASRSettingsEditor::insertExample() {
    assertOnMain();
    auto next = state_.get();
    // Replaces the edited text without saving anything, and clears any earlier status or error.
    next.configurationJSON = store_.defaultProfileText(next.selectedProfile);
    next.statusMessage.reset();
    next.hasError = false;
    state_.set(std::move(next));
}

// An edit changes only the state; nothing is checked or stored until save, switchProfile or
// addProfile.
void CustomASRSettingsEditor::editConfigurationJSON(std::string text) {
    assertOnMain();
    auto next = state_.get();
    next.configurationJSON = std::move(text);
    state_.set(std::move(next));
}

} // namespace orvane
