/*
 * Translates failure classes to and from their wire words through one table. Encodes a
 * DictationTechnicalAttempt as a JSON object that leaves out any absent optional text. Decoding
 * reads the same members back: required ones through reader.string and reader.integer, optional
 * ones as none when missing. An unknown failure-class word is rejected.
 */
#include "orvane/diagnostics/report/DictationTechnicalAttempt.h"

#include "orvane/records/RawValueTable.h"

#include <array>

namespace orvane {
namespace {

using FailureClass = DictationTechnicalFailureClass;

// Fifteen rows, each pairing a class with its wire word. rawValue and
// dictationTechnicalFailureClassFromRaw both look up this same table.
constexpr std::array<rawvalues::Row<FailureClass>, 15> kFailureClasses = {{
    {FailureClass::completed, "completed"},
    {FailureClass::cancelled, "cancelled"},
    {FailureClass::blockedBeforeCapture, "blocked_before_capture"},
    {FailureClass::captureNotRequested, "capture_not_requested"},
    {FailureClass::engineStartFailed, "engine_start_failed"},
    {FailureClass::engineNotStarted, "engine_not_started"},
    {FailureClass::buffersNotReceived, "buffers_not_received"},
    {FailureClass::digitalSilence, "digital_silence"},
    {FailureClass::captureSkipped, "capture_skipped"},
    {FailureClass::postCaptureFailure, "post_capture_failure"},
    {FailureClass::deliveryFailure, "delivery_failure"},
    {FailureClass::deliveryUnverified, "delivery_unverified"},
    {FailureClass::manualPasteRequired, "manual_paste_required"},
    {FailureClass::interruptedPreviousLaunch, "interrupted_previous_launch"},
    {FailureClass::incompleteCurrentLaunch, "incomplete_current_launch"},
}};

// An absent value leaves the key out instead of writing null; technicalAttemptFromJson reads these
// keys with optionalString.
void putOptionalAttemptText(OrderedJson& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

std::string_view rawValue(DictationTechnicalFailureClass failureClass) {
    return rawvalues::rawOf(kFailureClasses, failureClass);
}

std::optional<DictationTechnicalFailureClass> dictationTechnicalFailureClassFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kFailureClasses, raw);
}

OrderedJson technicalAttemptJson(const DictationTechnicalAttempt& attempt) {
    OrderedJson object = OrderedJson::object();
    object["id"] = attempt.id;
    putOptionalAttemptText(object, "firstOccurredAt", attempt.firstOccurredAt);
    putOptionalAttemptText(object, "lastOccurredAt", attempt.lastOccurredAt);
    object["eventCount"] = attempt.eventCount;
    // The class is written as its word; for example, deliveryUnverified becomes
    // "delivery_unverified".
    object["failureClass"] = std::string(rawValue(attempt.failureClass));
    object["lastEvent"] = attempt.lastEvent;
    putOptionalAttemptText(object, "capturePath", attempt.capturePath);
    putOptionalAttemptText(object, "transportClass", attempt.transportClass);
    putOptionalAttemptText(object, "signalClass", attempt.signalClass);
    return object;
}

DictationTechnicalAttempt technicalAttemptFromJson(const Json& value) {
    const JsonObjectReader reader(value, "DictationTechnicalAttempt");
    // The failure class is read and checked before any other member.
    const auto failureClass = dictationTechnicalFailureClassFromRaw(reader.string("failureClass"));
    if (!failureClass) {
        reader.fail("unknown \"failureClass\"");
    }
    // A braced initializer list evaluates its elements left to right, so the members are read in
    // this order and the first missing or mistyped one decides the error.
    return {.id = reader.string("id"),
            .firstOccurredAt = reader.optionalString("firstOccurredAt"),
            .lastOccurredAt = reader.optionalString("lastOccurredAt"),
            .eventCount = reader.integer("eventCount"),
            .failureClass = *failureClass,
            .lastEvent = reader.string("lastEvent"),
            .capturePath = reader.optionalString("capturePath"),
            .transportClass = reader.optionalString("transportClass"),
            .signalClass = reader.optionalString("signalClass")};
}

} // namespace orvane
