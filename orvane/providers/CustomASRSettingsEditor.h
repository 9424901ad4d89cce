#pragma once

#include "concurrency/MainExecutor.h"
#include "concurrency/Published.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/providers/CustomASRProfileSlot.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class CustomASRConfigurationStore;

// What the custom speech-to-text section of the settings shows.
struct CustomASRSettingsEditorState {
    std::string configurationJSON;
    std::vector<CustomASRProfileSlot> profiles;
    CustomASRProfileSlot selectedProfile;
    std::optional<std::string> statusMessage; // none hides the status line
    bool hasError = false;                    // the status line reports a failure

    friend bool operator==(const CustomASRSettingsEditorState&, const CustomASRSettingsEditorState&) = default;
};

// The model of the settings section in which the user keeps custom speech-to-text profiles: the profile menu, the
// profile's JSON text, saving, adding a slot that copies the current profile, and inserting the example. Everything
// persists through the profile store; the editor keeps nothing between showings, and a failing store call leaves the
// view as it was with the error in the status line. Main thread only.
class CustomASRSettingsEditor {
public:
    static constexpr std::string_view kSectionTitle = "Свой ASR";
    static constexpr std::string_view kDescription =
        "Создавайте сколько угодно Custom-профилей и быстро переключайте их. Новый профиль копирует активный, поэтому "
        "можно поменять только дополнительные multipart.fields — например fast_mode — и сразу сравнить варианты.";
    static constexpr std::string_view kActiveProfileLabel = "Активный профиль";
    static constexpr std::string_view kAddProfileTitle = "Добавить профиль";
    static constexpr std::string_view kConfigurationLabel = "Конфигурация JSON";
    static constexpr std::string_view kConfigurationAccessibilityLabel = "Конфигурация Custom ASR в JSON";
    static constexpr std::string_view kSaveTitle = "Сохранить";
    static constexpr std::string_view kInsertExampleTitle = "Пример Darido V2";
    static constexpr std::string_view kFootnote =
        "Пример дополнительного параметра: multipart.fields = {\"fast_mode\": \"2\"}. У каждого профиля свой api_key в "
        "Keychain; в JSON используйте {{api_key}}. Произвольный код не исполняется, служебная телеметрия Tavrin на "
        "Custom endpoint не отправляется.";
    static constexpr std::string_view kFixCurrentJSONPrefix = "Сначала исправьте текущий JSON: ";

    // The executor, store and suite must outlive the editor.
    CustomASRSettingsEditor(concurrency::MainExecutor& main, const CustomASRConfigurationStore& store,
                            ChannelDefaults& channelDefaults);

    const CustomASRSettingsEditorState& state() const { return state_.get(); }
    // The current state at once, then after every change (one per action).
    concurrency::Subscription sinkState(std::function<void(const CustomASRSettingsEditorState&)> callback) {
        return state_.sink(std::move(callback));
    }

    // The view is shown: everything is read again from the store.
    void load();
    // The user picked slot `slot` in the menu: the current text is saved into the current slot first.
    void switchProfile(CustomASRProfileSlot slot);
    // "Добавить профиль": saves the current text, then copies the current slot into a new one.
    void addProfile();
    // "Сохранить": the text area then shows the stored form (sorted keys, the Keychain marker instead of a key).
    void save();
    // "Пример Darido V2": replaces the text with the example; nothing is saved.
    void insertExample();
    // The user edited the text area; nothing is checked while typing.
    void editConfigurationJSON(std::string text);

private:
    void assertOnMain() const;
    void fail(std::string message);

    concurrency::MainExecutor& main_;
    const CustomASRConfigurationStore& store_;
    ChannelDefaults& channelDefaults_;
    concurrency::Published<CustomASRSettingsEditorState> state_;
};

} // namespace orvane
