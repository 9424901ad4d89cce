/*
 * Keeps custom ASR profiles per numbered slot, with the profile texts, the slot list and the
 * active slot in channel preferences and each slot's API key in the Keychain. A stored profile
 * text holds only the Keychain marker or nothing as "api_key", never the key. Saving parses the
 * text, including the Keychain read, before anything is written. It then stores the key, writes
 * the text, marks the slot active and posts the change notification, in that order. When a slot
 * has no stored text, reading falls back to older single-profile preferences for slot 1, or to the
 * example profile.
 */
#include "orvane/providers/CustomASRConfigurationStore.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/providers/CustomASRConfigurationError.h"
#include "orvane/providers/CustomASRKeychainError.h"
#include "platform/KeychainItems.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

constexpr auto kProfileTextWriterOptions = JsonWriterOptions{JsonKeyOrder::sorted, false, true};

// A failed preference write is thrown as its own error value, so the caller's remaining steps do
// not run.
void keepPreferenceWrite(std::expected<void, platform::PreferencesError> written) {
    if (!written)
        throw written.error();
}

std::vector<CustomASRProfileSlot> sortedUniqueSlots(std::vector<CustomASRProfileSlot> slots) {
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

// Empty key gives empty "api_key" text; any other key is written only as the Keychain marker.
std::string_view apiKeyTextFor(std::string_view key) {
    return key.empty() ? std::string_view() : kCustomASRKeychainMarker;
}

} // namespace

CustomASRConfigurationStore::CustomASRConfigurationStore(platform::KeychainItems& keychain,
                                                         platform::NotificationCenter& notifications,
                                                         const AppChannelNamespace::Contract& contract)
    : keychain_(keychain), notifications_(notifications), contract_(contract) {}

std::string CustomASRConfigurationStore::defaultsKey(std::string_view name) const {
    return AppChannelNamespace::namespacedKey(contract_, name);
}

std::string CustomASRConfigurationStore::profileKey(CustomASRProfileSlot slot) const {
    auto key = defaultsKey(kProfileKey);
    // Slot 1 uses the bare key and other slots get a numeric suffix. For example, slot 3 maps to
    // "<key>.3".
    return slot.rawValue == 1 ? key : key + "." + std::to_string(slot.rawValue);
}

CustomASRProfileSlot CustomASRConfigurationStore::activeProfile(const ChannelDefaults& defaults) const {
    auto stored = defaults.integer(defaultsKey(kActiveProfileKey)).value_or(0);
    // A missing value reads as 0, and anything below 2 becomes slot 1. For example, stored -4 or 0
    // gives slot 1, and 5 gives slot 5.
    return {stored < 2 ? 1 : stored};
}

std::vector<CustomASRProfileSlot> CustomASRConfigurationStore::profiles(const ChannelDefaults& defaults) const {
    std::vector<CustomASRProfileSlot> slots;
    if (auto stored = defaults.array(defaultsKey(kProfileListKey))) {
        // If any entry is not an integer, the whole stored list is ignored, not just that entry.
        bool allIntegers = std::all_of(stored->begin(), stored->end(),
                                       [](const platform::PropertyValue& value) { return value.asInteger(); });
        for (const auto& value : allIntegers ? *stored : platform::PropertyValue::Array{}) {
            if (*value.asInteger() > 0)
                slots.push_back({*value.asInteger()});
        }
    }
    // Slot 1 and the active slot are always listed. For example, a stored [3, 0, 3] with active 5
    // gives {1, 3, 5}: zero is dropped and the duplicate merged.
    slots.push_back({1});
    slots.push_back(activeProfile(defaults));
    return sortedUniqueSlots(std::move(slots));
}

void CustomASRConfigurationStore::saveProfiles(std::vector<CustomASRProfileSlot> slots,
                                               ChannelDefaults& defaults) const {
    platform::PropertyValue::Array numbers;
    for (auto slot : sortedUniqueSlots(std::move(slots)))
        numbers.emplace_back(slot.rawValue);
    keepPreferenceWrite(defaults.set(defaultsKey(kProfileListKey), std::move(numbers)));
}

void CustomASRConfigurationStore::writeActive(CustomASRProfileSlot slot, ChannelDefaults& defaults) const {
    keepPreferenceWrite(defaults.set(defaultsKey(kActiveProfileKey), slot.rawValue));
}

void CustomASRConfigurationStore::announceChange() const {
    notifications_.post(std::string(kDidChangeNotification));
}

void CustomASRConfigurationStore::selectProfile(CustomASRProfileSlot slot, ChannelDefaults& defaults) const {
    auto slots = profiles(defaults);
    // A slot not yet in the list is added before it becomes active, so profiles() keeps listing
    // it.
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) {
        slots.push_back(slot);
        saveProfiles(std::move(slots), defaults);
    }
    writeActive(slot, defaults);
    announceChange();
}

std::string CustomASRConfigurationStore::profileText(CustomASRProfileSlot slot, const ChannelDefaults& defaults) const {
    // A stored empty string counts as no profile text. Only slot 1 falls back to the older
    // single-profile values.
    if (auto stored = defaults.string(profileKey(slot)); stored && !stored->empty())
        return *stored;
    if (slot.rawValue != 1)
        return defaultProfileText(slot);
    return legacyProfileText(defaults);
}

std::string CustomASRConfigurationStore::legacyProfileText(const ChannelDefaults& defaults) const {
    auto legacy = readLegacyValues(defaults);
    const platform::ScopedKeychainWipe wipeLegacyKey(legacy.apiKey);
    // Without an older endpoint there is nothing to convert, so the example profile is used
    // instead.
    if (trimmedWhitespaceAndNewlines(legacy.endpoint).empty())
        return defaultProfileText({1});
    try {
        auto configuration = CustomASRConfiguration::fromLegacyValues(legacy.endpoint, legacy.model, legacy.prompt,
                                                                      legacy.parametersText, legacy.apiKey);
        const platform::ScopedKeychainWipe wipeConfigurationKey(configuration.apiKey);
        return renderProfileText(configuration, apiKeyTextFor(legacy.apiKey));
    } catch (const CustomASRConfigurationError&) {
        // Older settings that never made a valid profile start over from the example.
        return defaultProfileText({1});
    }
}

std::string CustomASRConfigurationStore::defaultProfileText(CustomASRProfileSlot slot) const {
    const auto& example = CustomASRConfiguration::defaultProfileJSON();
    // When the slot has a key, the marker is put into the example. Saving that text unchanged then
    // resolves to the stored key instead of clearing it. If re-parsing or writing fails, the plain
    // example is returned.
    if (!hasStoredAPIKey(slot))
        return example;
    auto parsed = parseOutsideJson(example);
    if (!parsed || !parsed->is_object())
        return example;
    nlohmann::ordered_json object(*parsed);
    object["api_key"] = kCustomASRKeychainMarker;
    auto written = JsonWriter(kProfileTextWriterOptions).write(object);
    return written ? *written : example;
}

std::string CustomASRConfigurationStore::renderProfileText(const CustomASRConfiguration& configuration,
                                                           std::string_view apiKeyText) {
    auto written = JsonWriter(kProfileTextWriterOptions).write(configuration.jsonObject(apiKeyText));
    // Writer failure yields "{}", which parse would then refuse for lacking an endpoint.
    return written ? *written : std::string("{}");
}

void CustomASRConfigurationStore::writeProfile(const CustomASRConfigurationDocument& document,
                                               CustomASRProfileSlot slot, ChannelDefaults& defaults) const {
    // The Keychain is written first; if that throws, the stored profile text is left as it was. An
    // empty key removes the slot's Keychain item.
    storeAPIKey(document.apiKey, slot);
    keepPreferenceWrite(
        defaults.set(profileKey(slot), renderProfileText(document.configuration, apiKeyTextFor(document.apiKey))));
}

CustomASRConfigurationDocument CustomASRConfigurationStore::parseWithStoredKey(std::string_view text,
                                                                               CustomASRProfileSlot slot) const {
    // Reads with user interaction allowed, and throws on a Keychain failure, before the text is
    // parsed.
    auto storedKey = storedAPIKeyForChange(slot);
    const platform::ScopedKeychainWipe wipeStoredKey(storedKey);
    return CustomASRConfigurationDocument::parse(text, storedKey);
}

void CustomASRConfigurationStore::saveProfileText(std::string_view text, CustomASRProfileSlot slot,
                                                  ChannelDefaults& defaults) const {
    // Parsing comes first, so an invalid text or Keychain failure changes nothing stored.
    auto document = parseWithStoredKey(text, slot);
    const platform::ScopedKeychainWipe wipeDocumentKey(document.apiKey);
    const platform::ScopedKeychainWipe wipeConfigurationKey(document.configuration.apiKey);
    writeProfile(document, slot, defaults);
    writeActive(slot, defaults);
    announceChange();
}

CustomASRProfileSlot CustomASRConfigurationStore::addProfile(CustomASRProfileSlot source, bool useActiveSlotAsSource,
                                                             ChannelDefaults& defaults) const {
    auto slots = profiles(defaults);
    // The new slot is one past the largest listed slot. For example, {1, 3, 5} gives 6. The copy
    // includes the source's text and Keychain key.
    CustomASRProfileSlot added{slots.empty() ? 1 : slots.back().rawValue + 1};
    // `source` is used only when useActiveSlotAsSource is false.
    CustomASRProfileSlot from = useActiveSlotAsSource ? activeProfile(defaults) : source;
    auto document = parseWithStoredKey(profileText(from, defaults), from);
    const platform::ScopedKeychainWipe wipeDocumentKey(document.apiKey);
    const platform::ScopedKeychainWipe wipeConfigurationKey(document.configuration.apiKey);
    writeProfile(document, added, defaults);
    slots.push_back(added);
    saveProfiles(std::move(slots), defaults);
    writeActive(added, defaults);
    announceChange();
    return added;
}

namespace {

platform::GenericPasswordQuery customASRKeyQuery(const AppChannelNamespace::Contract& contract,
                                                 CustomASRProfileSlot slot) {
    // Each slot has its own account. For example, slot 2 uses "<prefix>.slot-2" under the shared
    // service.
    return {contract.customASRService, contract.customASRAccountPrefix + ".slot-" + std::to_string(slot.rawValue)};
}

// Only the settings editor saves a profile, when the user asks: its Keychain calls may show the unlock prompt.
platform::GenericPasswordQuery userRequestedQuery(platform::GenericPasswordQuery query) {
    query.interaction = platform::KeychainInteraction::userRequested;
    return query;
}

// The key a read found, as text; none when it found none or its bytes are not UTF-8. The read's own copy of the key
// is wiped either way, and so is text that is not returned.
std::optional<std::string> takeKeyText(platform::KeychainCopyResult& result) {
    const platform::ScopedKeychainWipe wipeRead(result.data);
    std::optional<std::string> text;
    // A failed status or missing data gives none; bytes that are not valid UTF-8 also give none.
    if (result.status == platform::keychain_status::success && result.data) {
        text.emplace(result.data->begin(), result.data->end());
        if (!isValidUtf8(*text)) {
            platform::wipeKeychainData(*text);
            text.reset();
        }
    }
    return text;
}

} // namespace

std::string CustomASRConfigurationStore::storedAPIKey(CustomASRProfileSlot slot) const {
    auto result = keychain_.copyData(customASRKeyQuery(contract_, slot));
    // No user interaction is requested, and any failure, including a missing item, gives an empty
    // key.
    return takeKeyText(result).value_or("");
}

bool CustomASRConfigurationStore::hasStoredAPIKey(CustomASRProfileSlot slot) const {
    auto key = storedAPIKey(slot);
    const platform::ScopedKeychainWipe wipeKey(key);
    return !key.empty();
}

std::string CustomASRConfigurationStore::storedAPIKeyForChange(CustomASRProfileSlot slot) const {
    auto result = keychain_.copyData(userRequestedQuery(customASRKeyQuery(contract_, slot)));
    // A missing item reads as no key. A read that succeeded with bytes that are not UTF-8 is
    // reported with the decode status. Every other status is thrown.
    if (auto text = takeKeyText(result))
        return std::move(*text);
    if (result.status == platform::keychain_status::itemNotFound)
        return {};
    auto status =
        result.status == platform::keychain_status::success ? platform::keychain_status::decode : result.status;
    throw CustomASRKeychainError(status, keychain_.statusMessage(status));
}

void CustomASRConfigurationStore::storeAPIKey(std::string_view key, CustomASRProfileSlot slot) const {
    const auto query = userRequestedQuery(customASRKeyQuery(contract_, slot));
    auto fail = [&](platform::KeychainStatus status) {
        throw CustomASRKeychainError(status, keychain_.statusMessage(status));
    };
    // An empty key removes the item. If there was none to remove, that is not an error.
    if (key.empty()) {
        auto status = keychain_.remove(query);
        if (status != platform::keychain_status::success && status != platform::keychain_status::itemNotFound)
            fail(status);
        return;
    }
    platform::KeychainData data(key.begin(), key.end());
    const platform::ScopedKeychainWipe wipeData(data);
    // Update is tried first and add only when the item does not exist, so an existing slot key is
    // replaced in place.
    auto status = keychain_.updateData(query, data);
    if (status == platform::keychain_status::itemNotFound)
        status = keychain_.add(query, data, platform::KeychainAccessibility::whenUnlocked);
    if (status != platform::keychain_status::success)
        fail(status);
}

CustomASRConfigurationStore::LegacyValues
CustomASRConfigurationStore::readLegacyValues(const ChannelDefaults& defaults) const {
    // Missing preferences read as empty strings, except parameters, which read as "{}". The key is
    // always slot 1's Keychain key.
    return {defaults.string(defaultsKey(kLegacyEndpointKey)).value_or(""),
            defaults.string(defaultsKey(kLegacyModelKey)).value_or(""),
            defaults.string(defaultsKey(kLegacyPromptKey)).value_or(""),
            defaults.string(defaultsKey(kLegacyParametersKey)).value_or("{}"), storedAPIKey({1})};
}

} // namespace orvane
