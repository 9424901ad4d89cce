#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/records/TextOptions.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <expected>
#include <string_view>

namespace orvane {

// The three text options in the channel defaults suite. The stores keep no state: every load reads the suite afresh,
// so a value saved by the settings window is seen by the next recording. A missing or unknown stored value never
// fails; it reads as the option's default. Change notifications carry the written suite's name under "suite".
inline constexpr std::string_view kNotificationSuiteKey = "suite";

struct TextProcessingModeStore {
    static constexpr std::string_view kKey = "Orvane.textProcessingMode";
    static constexpr std::string_view kDidChange = "Orvane.TextProcessingModeStore.didChange";

    static TextProcessingMode load(const ChannelDefaults& defaults);
    // Stores the raw value, then posts the change. An error means only that the value could not be made durable; it
    // holds for this process either way.
    [[nodiscard]] static std::expected<void, platform::PreferencesError>
    save(TextProcessingMode mode, ChannelDefaults& defaults, platform::NotificationCenter& notifications);
};

struct TextStyleStore {
    static constexpr std::string_view kAlwaysLowercaseKey = "Orvane.textStyle.alwaysLowercase.v1";
    static constexpr std::string_view kGreetingKey = "Orvane.textStyle.greeting.v1";
    static constexpr std::string_view kQuotesKey = "Orvane.textStyle.quotes.v1";
    static constexpr std::string_view kDidChange = "Orvane.TextStyleStore.didChange";

    // `customizationEnabled` is not stored and always loads as true.
    static DictationTextStylePreferences load(const ChannelDefaults& defaults);
    // Writes the three stored fields, then posts one change notification.
    [[nodiscard]] static std::expected<void, platform::PreferencesError>
    save(const DictationTextStylePreferences& preferences, ChannelDefaults& defaults,
         platform::NotificationCenter& notifications);
};

struct TranscriptionModelStore {
    static constexpr std::string_view kKey = "Orvane.transcriptionModel";
    static constexpr std::string_view kDidChange = "Orvane.TranscriptionModelStore.didChange";
    static constexpr std::string_view kNormalizedEvent = "public_release_transcription_model_normalized";

    // Builds of the public release (every caller in the application) accept only the default model: any other stored
    // value is rewritten to it once, with a change notification and a line on the asr log.
    static TranscriptionModel load(ChannelDefaults& defaults, bool publicRelease, bool customAllowed,
                                   platform::NotificationCenter& notifications, const platform::Logger& asr);
};

} // namespace orvane
