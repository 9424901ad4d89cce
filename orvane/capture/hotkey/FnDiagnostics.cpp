/*
 * Samples, encodes and decodes diagnostic snapshots of the Fn key. sampleFnDiagnosticObservation
 * reads the event's low-level fields and the keyboard's hardware and session state. The Json
 * functions write snake-case objects that leave out empty optionals. The decode functions read
 * those objects back and report the first bad key as a HotkeyDiagnosticCodingError naming that
 * key. The sample delay is clamped to 0...kFnSampleDelayCeilingMS when sampled and checked against
 * the same range when decoded, so a sampled observation decodes again.
 */
#include "orvane/capture/hotkey/FnDiagnostics.h"

#include "orvane/capture/hotkey/HotkeyModifiers.h"
#include "platform/KeyboardEvents.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvane {
namespace {

using platform::KeyStateSource;

std::unexpected<HotkeyDiagnosticCodingError> fnCodingFailure(std::string_view key, std::string_view problem) {
    return std::unexpected(
        HotkeyDiagnosticCodingError("Fn diagnostic \"" + std::string(key) + "\" " + std::string(problem)));
}

// A missing key and a non-boolean value get different messages, and both name the key.
std::expected<bool, HotkeyDiagnosticCodingError> requiredFnFlag(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end())
        return fnCodingFailure(key, "is missing");
    if (!found->is_boolean())
        return fnCodingFailure(key, "is not a boolean");
    return found->get<bool>();
}

std::expected<std::optional<bool>, HotkeyDiagnosticCodingError> optionalFnFlag(const nlohmann::json& json,
                                                                               const char* key) {
    // An absent key gives an empty optional. A present key must still be a boolean, so a null
    // value fails instead of counting as absent.
    if (!json.contains(key))
        return std::optional<bool>();
    auto value = requiredFnFlag(json, key);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<bool>(*value);
}

} // namespace

std::int64_t fnSampleDelayMilliseconds(double delaySeconds) {
    double milliseconds = delaySeconds * 1000.0;
    // Checked before the cast, because NaN, infinity or an oversized value cannot be converted to
    // int64 reliably. For example, 0.0127 s gives 12.7 ms, which truncates to 12; -0.003 s gives
    // 0; 500 s gives 120000.
    if (!std::isfinite(milliseconds) || milliseconds > static_cast<double>(kFnSampleDelayCeilingMS))
        return kFnSampleDelayCeilingMS;
    if (milliseconds < 0)
        return 0;
    return static_cast<std::int64_t>(std::trunc(milliseconds));
}

FnDiagnosticObservation sampleFnDiagnosticObservation(const platform::KeyEvent& event,
                                                      const platform::KeyboardEvents& keyboard, double nowUptime) {
    FnDiagnosticObservation observation;
    // Without a low-level form, the two cg_event fields stay empty and are left out of the JSON.
    if (event.lowLevel) {
        observation.cgEventFnDown = (event.lowLevel->flags & platform::modifier_flag::function) != 0;
        observation.cgEventKeyIsFn = event.lowLevel->keyCode == hotkey_key_code::function;
    }
    observation.hidFnFlag =
        (keyboard.modifierFlagsState(KeyStateSource::hidSystem) & platform::modifier_flag::function) != 0;
    observation.sessionFnFlag =
        (keyboard.modifierFlagsState(KeyStateSource::session) & platform::modifier_flag::function) != 0;
    observation.hidFnKeyDown = keyboard.isKeyDown(KeyStateSource::hidSystem, hotkey_key_code::function);
    observation.sessionFnKeyDown = keyboard.isKeyDown(KeyStateSource::session, hotkey_key_code::function);
    // nowUptime and the event timestamp are both seconds since start-up, so their difference is
    // how late the state was sampled after the event.
    observation.sampleDelayMS = fnSampleDelayMilliseconds(nowUptime - event.timestamp);
    return observation;
}

nlohmann::json fnDiagnosticObservationJson(const FnDiagnosticObservation& observation) {
    auto json = nlohmann::json::object();
    // Empty optionals are left out instead of being written as null. The decoder depends on this,
    // because a null value would fail its boolean check.
    if (observation.cgEventFnDown)
        json["cg_event_fn_down"] = *observation.cgEventFnDown;
    if (observation.cgEventKeyIsFn)
        json["cg_event_key_is_fn"] = *observation.cgEventKeyIsFn;
    json["hid_fn_flag"] = observation.hidFnFlag;
    json["session_fn_flag"] = observation.sessionFnFlag;
    json["hid_fn_key_down"] = observation.hidFnKeyDown;
    json["session_fn_key_down"] = observation.sessionFnKeyDown;
    json["sample_delay_ms"] = observation.sampleDelayMS;
    return json;
}

std::expected<FnDiagnosticObservation, HotkeyDiagnosticCodingError>
decodeFnDiagnosticObservation(const nlohmann::json& json) {
    if (!json.is_object())
        return fnCodingFailure("observation", "is not an object");
    FnDiagnosticObservation observation;
    auto fnDown = optionalFnFlag(json, "cg_event_fn_down");
    auto keyIsFn = optionalFnFlag(json, "cg_event_key_is_fn");
    auto hidFlag = requiredFnFlag(json, "hid_fn_flag");
    auto sessionFlag = requiredFnFlag(json, "session_fn_flag");
    auto hidKey = requiredFnFlag(json, "hid_fn_key_down");
    auto sessionKey = requiredFnFlag(json, "session_fn_key_down");
    // All six flags are decoded first, then the first failure in this fixed key order is returned.
    // So a bad cg_event_fn_down is reported even when hid_fn_flag is also bad.
    for (const auto* failure : {fnDown ? nullptr : &fnDown.error(), keyIsFn ? nullptr : &keyIsFn.error(),
                                hidFlag ? nullptr : &hidFlag.error(), sessionFlag ? nullptr : &sessionFlag.error(),
                                hidKey ? nullptr : &hidKey.error(), sessionKey ? nullptr : &sessionKey.error()})
        if (failure)
            return std::unexpected(*failure);
    auto delay = json.find("sample_delay_ms");
    if (delay == json.end())
        return fnCodingFailure("sample_delay_ms", "is missing");
    // The integer check comes first, so get<int64_t> is only called on an integer. The bounds
    // match the clamp in fnSampleDelayMilliseconds.
    if (!delay->is_number_integer() || delay->get<std::int64_t>() < 0 ||
        delay->get<std::int64_t>() > kFnSampleDelayCeilingMS)
        return fnCodingFailure("sample_delay_ms", "is not a whole number of milliseconds within 0...120000");
    observation.cgEventFnDown = *fnDown;
    observation.cgEventKeyIsFn = *keyIsFn;
    observation.hidFnFlag = *hidFlag;
    observation.sessionFnFlag = *sessionFlag;
    observation.hidFnKeyDown = *hidKey;
    observation.sessionFnKeyDown = *sessionKey;
    observation.sampleDelayMS = delay->get<std::int64_t>();
    return observation;
}

nlohmann::json fnDiagnosticContextJson(const FnDiagnosticContext& context) {
    auto json = nlohmann::json::object();
    // The key is written only when the usage type is known. decodeFnDiagnosticContext treats its
    // absence as unknown, and an empty object decodes to an empty context.
    if (context.appleFnUsageType)
        json["apple_fn_usage_type"] = *context.appleFnUsageType;
    return json;
}

std::expected<FnDiagnosticContext, HotkeyDiagnosticCodingError> decodeFnDiagnosticContext(const nlohmann::json& json) {
    if (!json.is_object())
        return fnCodingFailure("context", "is not an object");
    FnDiagnosticContext context;
    auto usage = json.find("apple_fn_usage_type");
    if (usage != json.end()) {
        if (!usage->is_number_integer())
            return fnCodingFailure("apple_fn_usage_type", "is not an integer");
        context.appleFnUsageType = usage->get<std::int64_t>();
    }
    return context;
}

} // namespace orvane
