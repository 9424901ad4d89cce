/*
 * Checks the fn-key diagnostics helpers. They turn a delay in seconds into bounded whole
 * milliseconds, sample one observation from a key event plus the simulated keyboard's HID and
 * session states, and convert observations and their context to and from JSON. The two
 * event-derived fields are optional. The JSON form omits those fields when absent and requires the
 * five that are always written.
 */
#include "orvane/capture/hotkey/FnDiagnostics.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace orvane {
namespace {

using platform::KeyStateSource;

TEST(FnDiagnostics, SampleDelayIsCutToWholeMillisecondsWithinItsBounds) {
    // The delay is truncated, not rounded (0.2509 s gives 250), and clamped to between 0 and
    // 120000 ms; infinity and NaN both land on the upper bound.
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {0.250, 250},
        {0.2509, 250},
        {300.0, 120000},
        {-0.001, 0},
        {120.0, 120000},
        {std::numeric_limits<double>::infinity(), 120000},
        {std::numeric_limits<double>::quiet_NaN(), 120000},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(fnSampleDelayMilliseconds(seconds), expected) << seconds;
}

TEST(FnDiagnostics, ASampleReadsTheEventAndBothKeyboardStates) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    auto& keyboard = desktop.keyboard();
    // The HID source reports the fn flag but not the key down, and the session source the reverse,
    // so each field shows which source it was read from.
    keyboard.setSourceModifierFlags(KeyStateSource::hidSystem, platform::modifier_flag::function);
    keyboard.setSourceModifierFlags(KeyStateSource::session, 0);
    keyboard.setKeyDown(KeyStateSource::session, 63, true);

    platform::KeyEvent event;
    event.type = platform::KeyEventType::flagsChanged;
    event.keyCode = 63;
    event.timestamp = 100.0;
    event.lowLevel = platform::LowLevelKeyFields{platform::modifier_flag::function, 63};

    // 100.25 minus the event's 100.0 timestamp gives the 250 ms delay.
    auto observation = sampleFnDiagnosticObservation(event, keyboard, 100.25);
    EXPECT_EQ(observation.cgEventFnDown, true);
    EXPECT_EQ(observation.cgEventKeyIsFn, true);
    EXPECT_TRUE(observation.hidFnFlag);
    EXPECT_FALSE(observation.sessionFnFlag);
    EXPECT_FALSE(observation.hidFnKeyDown);
    EXPECT_TRUE(observation.sessionFnKeyDown);
    EXPECT_EQ(observation.sampleDelayMS, 250);

    event.lowLevel.reset();
    // Sampling one second before the event's timestamp gives a negative delay, which is clamped to
    // 0. Without low-level fields, both event-derived values are empty.
    auto withoutLowLevel = sampleFnDiagnosticObservation(event, keyboard, 99.0);
    EXPECT_EQ(withoutLowLevel.cgEventFnDown, std::nullopt);
    EXPECT_EQ(withoutLowLevel.cgEventKeyIsFn, std::nullopt);
    EXPECT_EQ(withoutLowLevel.sampleDelayMS, 0);
    auto json = fnDiagnosticObservationJson(withoutLowLevel);
    EXPECT_FALSE(json.contains("cg_event_fn_down"));
    EXPECT_FALSE(json.contains("cg_event_key_is_fn"));
    // These are the five always-written keys: the sample delay and the four keyboard states.
    EXPECT_EQ(json.size(), 5u);
}

TEST(FnDiagnostics, AnObservationRoundTripsThroughItsJsonForm) {
    // Field order: the two event values, the two fn flags, the two key-down states, then the
    // delay.
    FnDiagnosticObservation observation{false, true, true, false, true, false, 42};
    auto json = fnDiagnosticObservationJson(observation);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"cg_event_fn_down":false,"cg_event_key_is_fn":true,"hid_fn_flag":true,
        "session_fn_flag":false,"hid_fn_key_down":true,"session_fn_key_down":false,"sample_delay_ms":42})"));
    EXPECT_EQ(decodeFnDiagnosticObservation(json), observation);
}

TEST(FnDiagnostics, DecodingRequiresTheFiveAlwaysWrittenKeysOnly) {
    auto full = fnDiagnosticObservationJson({true, true, false, false, false, false, 7});
    auto withoutOptional = full;
    withoutOptional.erase("cg_event_fn_down");
    auto decoded = decodeFnDiagnosticObservation(withoutOptional);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->cgEventFnDown, std::nullopt);
    EXPECT_EQ(decoded->cgEventKeyIsFn, true);

    // Removing any required key must fail with an error message that names that key.
    for (const char* required :
         {"sample_delay_ms", "hid_fn_flag", "session_fn_flag", "hid_fn_key_down", "session_fn_key_down"}) {
        auto missing = full;
        missing.erase(required);
        auto failed = decodeFnDiagnosticObservation(missing);
        ASSERT_FALSE(failed) << required;
        EXPECT_NE(failed.error().message().find(required), std::string::npos);
    }
    auto wrongType = full;
    wrongType["hid_fn_flag"] = "yes";
    EXPECT_FALSE(decodeFnDiagnosticObservation(wrongType));
    auto outOfRange = full;
    // One past the 120000 ms upper bound is rejected on decode, not clamped.
    outOfRange["sample_delay_ms"] = 120001;
    EXPECT_FALSE(decodeFnDiagnosticObservation(outOfRange));
    EXPECT_FALSE(decodeFnDiagnosticObservation(nlohmann::json::array()));
}

TEST(FnDiagnostics, AContextWithoutUsageTypeIsAnEmptyObject) {
    // An empty context encodes to an empty object, and a usage type of 2 to a one-key object; a
    // string usage type does not decode.
    EXPECT_EQ(fnDiagnosticContextJson({}), nlohmann::json::object());
    EXPECT_EQ(decodeFnDiagnosticContext(nlohmann::json::object()), FnDiagnosticContext{});
    EXPECT_EQ(fnDiagnosticContextJson({2}), nlohmann::json::parse(R"({"apple_fn_usage_type":2})"));
    EXPECT_EQ(decodeFnDiagnosticContext(nlohmann::json::parse(R"({"apple_fn_usage_type":2})")), FnDiagnosticContext{2});
    EXPECT_FALSE(decodeFnDiagnosticContext(nlohmann::json::parse(R"({"apple_fn_usage_type":"2"})")));
}

} // namespace
} // namespace orvane
