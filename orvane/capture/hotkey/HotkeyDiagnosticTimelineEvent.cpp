/*
 * Converts a HotkeyDiagnosticTimelineEvent to a JSON object and back. Encoding always writes six
 * keys and writes each optional member only when it holds a value. The detail is written as its
 * raw text, and the fn observation is written through its own encoder. Decoding first type-checks
 * every known key, then requires the six always-written keys, then resolves the detail code and
 * the fn observation. Keys it does not know are ignored.
 */
#include "orvane/capture/hotkey/HotkeyDiagnosticTimelineEvent.h"

#include "orvane/capture/hotkey/FnDiagnostics.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Builds a message naming the key, for example `hotkey timeline event "source" is missing`.
std::unexpected<HotkeyDiagnosticCodingError> timelineCodingFailure(std::string_view key, std::string_view problem) {
    return std::unexpected(
        HotkeyDiagnosticCodingError("hotkey timeline event \"" + std::string(key) + "\" " + std::string(problem)));
}

template <class T>
void putTimelineValue(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    // An empty optional leaves the key out entirely rather than writing null.
    if (value)
        json[key] = *value;
}

// Reads an optional key of the expected JSON kind; a present value of another kind fails the whole event.
template <class T>
std::optional<HotkeyDiagnosticCodingError> readTimelineValue(const nlohmann::json& json, const char* key,
                                                             std::optional<T>& out) {
    // A missing key is not an error here; the decoder enforces the required keys after every read
    // has run.
    auto found = json.find(key);
    if (found == json.end())
        return std::nullopt;
    bool fits = false;
    if constexpr (std::is_same_v<T, bool>)
        fits = found->is_boolean();
    else if constexpr (std::is_same_v<T, std::string>)
        fits = found->is_string();
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        fits = found->is_number_unsigned() || (found->is_number_integer() && found->template get<std::int64_t>() >= 0);
    else
        fits = found->is_number_integer();
    if (!fits)
        return timelineCodingFailure(key, "has the wrong type").error();
    // The kind has been checked, so this conversion matches the field's type.
    out = found->template get<T>();
    return std::nullopt;
}

} // namespace

nlohmann::json hotkeyDiagnosticTimelineEventJson(const HotkeyDiagnosticTimelineEvent& event) {
    auto json = nlohmann::json::object();
    // The six keys written unconditionally here are the ones the decoder insists on, which lets
    // every encoded event decode again.
    json["elapsed_ms"] = event.elapsedMS;
    json["source"] = event.source;
    json["code"] = event.code;
    json["shortcut"] = event.shortcut;
    putTimelineValue(json, "key_code", event.keyCode);
    putTimelineValue(json, "modifier_flags", event.modifierFlags);
    putTimelineValue(json, "transition", event.transition);
    putTimelineValue(json, "active_before", event.activeBefore);
    putTimelineValue(json, "active_after", event.activeAfter);
    putTimelineValue(json, "right_command_held", event.rightCommandHeld);
    putTimelineValue(json, "right_option_held", event.rightOptionHeld);
    json["secure_input_enabled"] = event.secureInputEnabled;
    json["app_active"] = event.appActive;
    putTimelineValue(json, "frontmost_bundle_id", event.frontmostBundleID);
    putTimelineValue(json, "coordinator_state", event.coordinatorState);
    putTimelineValue(json, "session_id", event.sessionID);
    if (event.detail)
        json["detail"] = std::string(rawValue(*event.detail));
    if (event.fnObservation)
        json["fn_observation"] = fnDiagnosticObservationJson(*event.fnObservation);
    return json;
}

std::expected<HotkeyDiagnosticTimelineEvent, HotkeyDiagnosticCodingError>
decodeHotkeyDiagnosticTimelineEvent(const nlohmann::json& json) {
    if (!json.is_object())
        return timelineCodingFailure("event", "is not an object");
    HotkeyDiagnosticTimelineEvent event;
    std::optional<std::int64_t> elapsed;
    std::optional<std::string> source, code, shortcut, detail;
    std::optional<bool> secure, appActive;
    std::optional<HotkeyDiagnosticCodingError> failure;
    // Every read runs while the braced list is built, in order, before the loop starts. Present
    // values are therefore stored even after an earlier key fails, and the loop keeps only the
    // first failure in list order.
    for (auto next :
         {readTimelineValue(json, "elapsed_ms", elapsed), readTimelineValue(json, "source", source),
          readTimelineValue(json, "code", code), readTimelineValue(json, "shortcut", shortcut),
          readTimelineValue(json, "secure_input_enabled", secure), readTimelineValue(json, "app_active", appActive),
          readTimelineValue(json, "key_code", event.keyCode),
          readTimelineValue(json, "modifier_flags", event.modifierFlags),
          readTimelineValue(json, "transition", event.transition),
          readTimelineValue(json, "active_before", event.activeBefore),
          readTimelineValue(json, "active_after", event.activeAfter),
          readTimelineValue(json, "right_command_held", event.rightCommandHeld),
          readTimelineValue(json, "right_option_held", event.rightOptionHeld),
          readTimelineValue(json, "frontmost_bundle_id", event.frontmostBundleID),
          readTimelineValue(json, "coordinator_state", event.coordinatorState),
          readTimelineValue(json, "session_id", event.sessionID), readTimelineValue(json, "detail", detail)})
        if (next && !failure)
            failure = next;
    // A type failure wins over a missing key. For {"source": 5} with no "elapsed_ms", the error is
    // that "source" has the wrong type.
    if (failure)
        return std::unexpected(*failure);
    // Checked in this order, so the first absent required key named here is the one reported.
    for (const auto& [key, present] :
         {std::pair{"elapsed_ms", elapsed.has_value()}, std::pair{"source", source.has_value()},
          std::pair{"code", code.has_value()}, std::pair{"shortcut", shortcut.has_value()},
          std::pair{"secure_input_enabled", secure.has_value()}, std::pair{"app_active", appActive.has_value()}})
        if (!present)
            return timelineCodingFailure(key, "is missing");
    // Each of these optionals is known to hold a value after the presence check.
    event.elapsedMS = *elapsed;
    event.source = *source;
    event.code = *code;
    event.shortcut = *shortcut;
    event.secureInputEnabled = *secure;
    event.appActive = *appActive;
    // An absent "detail" key leaves the detail empty, but a present text must name a known code.
    if (detail) {
        event.detail = hotkeyDiagnosticDetailFromRaw(*detail);
        if (!event.detail)
            return timelineCodingFailure("detail", "is not a known detail code");
    }
    // The fn observation is decoded last by its own decoder, and that decoder's error is returned
    // unchanged.
    if (auto fn = json.find("fn_observation"); fn != json.end()) {
        auto observation = decodeFnDiagnosticObservation(*fn);
        if (!observation)
            return std::unexpected(observation.error());
        event.fnObservation = *observation;
    }
    return event;
}

} // namespace orvane
