/*
 * Loads and saves three text options in a ChannelDefaults suite, and posts a notification carrying
 * the suite's name after each save. Loads fall back to defaults on missing or unrecognised values.
 * The transcription model load is the one load that can write. In public-release builds it
 * rewrites any stored value other than tavrin to the default, posts a change and logs the
 * normalisation.
 */
#include "orvane/records/TextOptionStores.h"

namespace orvane {
namespace {

void postChange(platform::NotificationCenter& notifications, std::string_view name, const ChannelDefaults& defaults) {
    platform::Notification notification{std::string(name), {}};
    // The suite name travels under kNotificationSuiteKey so observers can tell which suite
    // changed.
    notification.userInfo.emplace(std::string(kNotificationSuiteKey), platform::PropertyValue(defaults.name()));
    notifications.post(std::move(notification));
}

} // namespace

TextProcessingMode TextProcessingModeStore::load(const ChannelDefaults& defaults) {
    const auto stored = defaults.string(kKey);
    const auto mode = stored ? textProcessingModeFromRaw(*stored) : std::nullopt;
    return mode.value_or(kDefaultTextProcessingMode);
}

std::expected<void, platform::PreferencesError>
TextProcessingModeStore::save(TextProcessingMode mode, ChannelDefaults& defaults,
                              platform::NotificationCenter& notifications) {
    auto written = defaults.set(kKey, platform::PropertyValue(rawValue(mode)));
    // The notification is posted whether or not the write succeeded, and the write's result is
    // returned afterwards.
    postChange(notifications, kDidChange, defaults);
    return written;
}

DictationTextStylePreferences TextStyleStore::load(const ChannelDefaults& defaults) {
    DictationTextStylePreferences preferences;
    preferences.alwaysLowercase = defaults.boolValue(kAlwaysLowercaseKey).value_or(false);
    const auto greeting = defaults.string(kGreetingKey);
    // Any other stored value, including none, leaves the struct's default greeting in place.
    if (greeting == "period") {
        preferences.greeting = DictationGreetingSign::period;
    } else if (greeting == "none") {
        preferences.greeting = DictationGreetingSign::none;
    }
    // Only "straight" overrides the default quote style. Anything else keeps it.
    if (defaults.string(kQuotesKey) == "straight") {
        preferences.quotes = DictationQuoteStyle::straight;
    }
    preferences.customizationEnabled = true;
    return preferences;
}

std::expected<void, platform::PreferencesError> TextStyleStore::save(const DictationTextStylePreferences& preferences,
                                                                     ChannelDefaults& defaults,
                                                                     platform::NotificationCenter& notifications) {
    // Starts as success and keeps only the first failure. Every write still runs, so one failing
    // key does not stop the others.
    std::expected<void, platform::PreferencesError> outcome;
    const auto keep = [&](std::expected<void, platform::PreferencesError> written) {
        if (!written && outcome) {
            outcome = std::move(written);
        }
    };
    keep(defaults.set(kAlwaysLowercaseKey, platform::PropertyValue(preferences.alwaysLowercase)));
    keep(defaults.set(kGreetingKey, platform::PropertyValue(rawValue(preferences.greeting))));
    keep(defaults.set(kQuotesKey, platform::PropertyValue(rawValue(preferences.quotes))));
    postChange(notifications, kDidChange, defaults);
    return outcome;
}

TranscriptionModel TranscriptionModelStore::load(ChannelDefaults& defaults, bool publicRelease, bool customAllowed,
                                                 platform::NotificationCenter& notifications,
                                                 const platform::Logger& asr) {
    const auto stored = defaults.string(kKey);
    // With nothing stored, the default is returned without writing, notifying or logging.
    if (!stored) {
        return kDefaultTranscriptionModel;
    }
    const auto model = transcriptionModelFromRaw(*stored);
    // Outside public release, an unknown value, or custom without permission, falls back to the
    // default and leaves the stored value untouched.
    if (!publicRelease) {
        if (!model || (*model == TranscriptionModel::custom && !customAllowed)) {
            return kDefaultTranscriptionModel;
        }
        return *model;
    }
    if (model == TranscriptionModel::tavrin) {
        return TranscriptionModel::tavrin;
    }
    // Reached for an unknown raw value or any recognised model other than tavrin. For example, a
    // stored custom model is overwritten, notified and logged as unsupported_model.
    const auto written = defaults.set(kKey, platform::PropertyValue(rawValue(kDefaultTranscriptionModel)));
    postChange(notifications, kDidChange, defaults);
    asr.notice(kNormalizedEvent,
               {{"reason", model ? "unsupported_model" : "unknown_value", platform::Privacy::publicValue}});
    // A failed rewrite is only logged. The default is still returned, and the old value stays
    // stored, so the next load repeats the rewrite.
    if (!written) {
        asr.error("public_release_transcription_model_write_failed",
                  {{"error", written.error().what(), platform::Privacy::publicValue}});
    }
    return kDefaultTranscriptionModel;
}

} // namespace orvane
