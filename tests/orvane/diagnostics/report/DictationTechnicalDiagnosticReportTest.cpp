/*
 * Tests encoding and decoding of the technical diagnostic report. The encoding is compact JSON
 * with keys sorted at every level and slashes left unescaped. Absent optional sections are left
 * out instead of written as null. Decoding must return the same report, and must refuse unknown
 * failure classes and missing required members. Events are written straight into the output, while
 * the rest of the report goes through the JSON tree, so parameterised cases check that both
 * writers give the same bytes. Further tests cover reusing earlier event bytes through spans,
 * failure on text that is not UTF-8, and measuring the encoded size without encoding.
 */
#include "orvane/diagnostics/report/DictationTechnicalDiagnosticReport.h"
#include "orvane/foundation/JsonWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <regex>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Report = DictationTechnicalDiagnosticReport;

// A fixed instant from which lifecycle, observation and crash times are offset. This keeps their
// encoded strings predictable: one hour earlier encodes with the time 10:00:00Z.
const concurrency::WallInstant kReportEpoch = std::chrono::sys_days(std::chrono::year(2026) / 3 / 5) + 11h;

// Holds only the required members, with every optional section absent, so the encoding shows which
// keys are always written.
Report minimalReport() {
    Report report;
    report.generatedAt = "2026-03-05T11:00:00Z";
    report.client = {.bundleIdentifier = "com.varnel.dictation", .appVersion = "0.1.0", .appBuild = "0.1.0"};
    report.probeCoverage = "unavailable";
    report.events.push_back({.occurredAt = "2026-03-05T10:59:00Z",
                             .launchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff",
                             .sessionID = std::nullopt,
                             .state = "idle",
                             .event = "hotkey_pressed",
                             .details = "",
                             .metadata = std::nullopt,
                             .bundle = "redacted_unknown"});
    report.retainedEventCount = 1;
    return report;
}

// Fills every optional section. It passes upper-case UUIDs through platform::Uuid::parse and puts
// a slash in a metadata value so the escaping rules can be checked.
Report fullReport() {
    Report report = minimalReport();
    report.client.macOSVersion = "6.1.0";
    report.attempts.push_back({.id = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111",
                               .firstOccurredAt = "2026-03-05T10:58:00Z",
                               .lastOccurredAt = "2026-03-05T10:59:00Z",
                               .eventCount = 2,
                               .failureClass = DictationTechnicalFailureClass::manualPasteRequired,
                               .lastEvent = "manual_paste_shown",
                               .capturePath = "engine_tap",
                               .transportClass = std::nullopt,
                               .signalClass = "voiced"});
    report.events[0].metadata = std::map<std::string, std::string>{{"z_key", "a/b"}, {"a_key", "1"}};
    report.probes.push_back({.requestID = "6f9619ff-8b86-4011-b42d-00c04fc964fe",
                             .occurredAt = "2026-03-05T10:00:00Z",
                             .routeClass = "cloud_run",
                             .outcome = "application_failure",
                             .latencyMs = 812,
                             .httpStatus = 503});
    report.probeCoverage = "current_selector_only";
    // The launch ID is parsed from upper-case text, yet the lifecycle expectation below finds it
    // in lower case.
    report.lifecycle =
        std::vector<AppLifecycleRecord>{{.launchID = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                                         .startedAt = kReportEpoch - 1h,
                                         .requestedReason = LaunchEndReason::userQuit,
                                         .endedAt = std::nullopt,
                                         .isCurrent = true,
                                         .processID = 4242,
                                         .appVersion = "0.1.0",
                                         .appBuild = std::nullopt,
                                         .installationLocation = InstallationLocation::other}};
    report.evidence = DiagnosticSupplement{
        .observations = {{.kind = DiagnosticObservation::Kind::mainRecovered,
                          .at = kReportEpoch - 30min,
                          .launchID = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                          .durationMS = 7'000}},
        .crashes = {{.incidentID = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96400"),
                     .observedAt = kReportEpoch - 2h,
                     .exception = "EXC_CRASH",
                     .signal = "SIGABRT",
                     .namespaceLabel = "SIGNAL"}},
        .crashScan = "found",
        .observationLimited = false};
    report.coverage = DiagnosticCoverage{.scannedEventCount = 3,
                                         .scanLimited = true,
                                         .eventCounts = {{"hotkey_pressed", 2}, {"capture_started", 1}},
                                         .oldestRetainedAt = "2026-03-05T10:59:00Z",
                                         .newestRetainedAt = "2026-03-05T10:59:00Z"};
    report.hotkeyTimeline = OrdinaryHotkeyDiagnosticTimeline{
        .events = {report.events[0]}, .upstreamDroppedCount = 1, .evictedEventCount = 2, .byteEvictedEventCount = 3};
    report.omittedEventCount = 2;
    report.hotkeyCoverage = "hotkey_event_observed";
    return report;
}

// ordered_json keeps keys in document order, so the returned order is the order in which the
// encoder wrote them.
std::vector<std::string> topLevelKeys(const std::string& document) {
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(document);
    for (const auto& item : parsed.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TEST(DictationTechnicalDiagnosticReport, TopLevelKeysAreSortedAndAbsentSectionsLeftOut) {
    const auto minimal = encodeTechnicalReport(minimalReport());
    ASSERT_TRUE(minimal);
    // attempts, probes, hotkeyCoverage and omittedEventCount appear even in the minimal report.
    // coverage, evidence, hotkeyTimeline and lifecycle appear only once set.
    EXPECT_EQ(topLevelKeys(*minimal),
              (std::vector<std::string>{"attempts", "client", "disclosure", "events", "generatedAt", "hotkeyCoverage",
                                        "omittedEventCount", "probeCoverage", "probes", "retainedEventCount",
                                        "schemaVersion"}));
    // No "null" appears, so absent optional members are left out entirely. The check for no
    // newline shows the output is compact, not pretty-printed.
    EXPECT_EQ(minimal->find("null"), std::string::npos) << *minimal;
    EXPECT_EQ(minimal->find("sessionID"), std::string::npos);
    EXPECT_EQ(minimal->find("macOSVersion"), std::string::npos);
    EXPECT_EQ(minimal->find('\n'), std::string::npos);
    // Fixes the length of the disclosure text, so any change to that text fails this check.
    EXPECT_EQ(Report::kDisclosure.size(), 595u);

    const auto full = encodeTechnicalReport(fullReport());
    ASSERT_TRUE(full);
    EXPECT_EQ(
        topLevelKeys(*full),
        (std::vector<std::string>{"attempts", "client", "coverage", "disclosure", "events", "evidence", "generatedAt",
                                  "hotkeyCoverage", "hotkeyTimeline", "lifecycle", "omittedEventCount", "probeCoverage",
                                  "probes", "retainedEventCount", "schemaVersion"}));
}

TEST(DictationTechnicalDiagnosticReport, NestedKeysAreSortedSlashesUnescapedAndDatesInternetTime) {
    const auto full = encodeTechnicalReport(fullReport());
    ASSERT_TRUE(full);
    // Metadata is written with its keys sorted, and the slash in "a/b" stays unescaped.
    EXPECT_NE(full->find(R"("metadata":{"a_key":"1","z_key":"a/b"})"), std::string::npos) << *full;
    EXPECT_EQ(full->find("\\/"), std::string::npos);
    EXPECT_NE(full->find(R"("eventCounts":{"capture_started":1,"hotkey_pressed":2})"), std::string::npos);
    EXPECT_NE(
        full->find(
            R"("client":{"appBuild":"0.1.0","appVersion":"0.1.0","bundleIdentifier":"com.varnel.dictation","macOSVersion":"6.1.0"})"),
        std::string::npos);
    // startedAt is the epoch minus one hour, written as internet time. The requested reason is
    // written in snake_case. endedAt and appBuild are absent and left out.
    EXPECT_NE(full->find(R"({"appVersion":"0.1.0","installationLocation":"other","isCurrent":true,)"
                         R"("launchID":"6f9619ff-8b86-4011-b42d-00c04fc964ff","processID":4242,)"
                         R"("requestedReason":"user_quit","startedAt":"2026-03-05T10:00:00Z"})"),
              std::string::npos)
        << *full;
    // The observation kind is written in camelCase and its launch ID keeps its upper case. Both
    // differ from the lifecycle record above.
    EXPECT_NE(full->find(R"({"at":"2026-03-05T10:30:00Z","durationMS":7000,"kind":"mainRecovered",)"
                         R"("launchID":"6F9619FF-8B86-4011-B42D-00C04FC964FF"})"),
              std::string::npos);
    EXPECT_NE(full->find(R"("failureClass":"manual_paste_required")"), std::string::npos);
    // Sorted at every level: every object's keys appear in ascending order.
    const std::function<void(const nlohmann::ordered_json&)> checkSorted = [&](const nlohmann::ordered_json& value) {
        if (value.is_object()) {
            std::string previous;
            for (const auto& item : value.items()) {
                EXPECT_LT(previous, item.key());
                previous = item.key();
                checkSorted(item.value());
            }
        } else if (value.is_array()) {
            for (const auto& element : value) {
                checkSorted(element);
            }
        }
    };
    checkSorted(nlohmann::ordered_json::parse(*full));
}

TEST(DictationTechnicalDiagnosticReport, DecodesWhatItEncodes) {
    // Comparing the decoded report with the original covers every member, including optional
    // members absent in the minimal report.
    for (const auto& report : {minimalReport(), fullReport()}) {
        const auto encoded = encodeTechnicalReport(report);
        ASSERT_TRUE(encoded);
        const auto decoded = decodeTechnicalReport(*encoded);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(*decoded, report);
    }
}

TEST(DictationTechnicalDiagnosticReport, DecodingRefusesUnknownFailureClassesAndMissingMembers) {
    const auto encoded = *encodeTechnicalReport(fullReport());
    auto unknownClass = nlohmann::json::parse(encoded);
    // One unknown enum value in one nested attempt makes the whole decode fail.
    unknownClass["attempts"][0]["failureClass"] = "exploded";
    EXPECT_FALSE(decodeTechnicalReport(unknownClass.dump()));
    // Removing any one of these six members makes decoding fail.
    for (const char* key : {"schemaVersion", "client", "events", "probes", "probeCoverage", "attempts"}) {
        auto missing = nlohmann::json::parse(encoded);
        missing.erase(key);
        const auto decoded = decodeTechnicalReport(missing.dump());
        EXPECT_FALSE(decoded) << key;
    }
    auto extra = nlohmann::json::parse(encoded);
    // Unknown top-level keys, whatever their type, are skipped instead of refused.
    extra["insertionContentConsent"] = true;
    extra["somethingNew"] = {1, 2};
    EXPECT_TRUE(decodeTechnicalReport(extra.dump())) << "keys outside the tables are ignored";
    // A top-level array and truncated JSON are both refused.
    EXPECT_FALSE(decodeTechnicalReport("[]"));
    EXPECT_FALSE(decodeTechnicalReport("{"));
}

// The events are written straight into the document; every other writer of the report goes through the JSON tree.
// Both must give the same bytes, whatever the events hold.
struct StreamedEventCase {
    const char* name;
    DictationTechnicalReportEvent event;
};

// Each instance adds one event from the table below to the full report.
class TechnicalReportStreamedEvents : public ::testing::TestWithParam<StreamedEventCase> {};

TEST_P(TechnicalReportStreamedEvents, EncodeTheSameBytesAsTheTreeWriter) {
    Report report = fullReport();
    report.events.push_back(GetParam().event);
    // A copy of the first event is added after the new one, so the streamed event is followed by
    // another event in the same array.
    report.events.push_back(report.events.front());
    const auto encoded = encodeTechnicalReport(report);
    ASSERT_TRUE(encoded) << encoded.error().message();
    // The reference bytes come from the general JSON writer with sorted keys and unescaped
    // slashes, applied to the tree form of the same report.
    const auto tree = JsonWriter(JsonWriterOptions::sortedUnescaped()).write(technicalReportJson(report));
    ASSERT_TRUE(tree);
    EXPECT_EQ(*encoded, *tree);
    const auto decoded = decodeTechnicalReport(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().message();
    // The decoded events, absent and empty members included, must equal those given.
    EXPECT_EQ(decoded->events, report.events);
}

// The cases cover every optional member absent, every member present with unsorted metadata that
// includes an upper-case key, an empty metadata map, and text with quotes, backslashes, control
// characters, DEL and multi-byte characters.
INSTANTIATE_TEST_SUITE_P(
    Table, TechnicalReportStreamedEvents,
    ::testing::Values(
        StreamedEventCase{"every_member_absent",
                          {.occurredAt = std::nullopt,
                           .launchID = std::nullopt,
                           .sessionID = std::nullopt,
                           .state = "",
                           .event = "",
                           .details = "",
                           .metadata = std::nullopt,
                           .bundle = std::nullopt}},
        StreamedEventCase{"every_member_present",
                          {.occurredAt = "2026-03-05T10:59:00Z",
                           .launchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff",
                           .sessionID = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111",
                           .state = "recording",
                           .event = "injection_timing",
                           .details = "duration_ms=12 hold_ms=3",
                           .metadata = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}, {"A", "0"}},
                           .bundle = "com.example/editor"}},
        StreamedEventCase{"empty_metadata",
                          {.occurredAt = std::nullopt,
                           .launchID = std::nullopt,
                           .sessionID = "0B2A0C6E-3B1F-4D5E-9A7C-111111111111",
                           .state = "idle",
                           .event = "hotkey_pressed",
                           .details = "",
                           .metadata = std::map<std::string, std::string>{},
                           .bundle = std::nullopt}},
        StreamedEventCase{"escapes_and_unicode",
                          {.occurredAt = "\"quoted\" \\ back",
                           .launchID = std::nullopt,
                           .sessionID = std::nullopt,
                           .state = "tab\there\nnew\x01line",
                           .event = "привет 👍🏽",
                           .details = "a/b\\c\"d",
                           .metadata = std::map<std::string, std::string>{{"ключ/\"", "значение\t"}, {"\x7f", "é"}},
                           .bundle = "\x1f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictationTechnicalDiagnosticReport, CopiesKnownEventEncodingsAndTellsWhereEachEventLies) {
    Report report = fullReport();
    // The three copies differ only in their details, so each event's bytes are distinct and a span
    // pointing at the wrong event would be noticed.
    for (int index = 0; index < 3; ++index) {
        auto event = report.events.front();
        event.details = "capture_ms=" + std::to_string(index);
        report.events.push_back(event);
    }
    std::vector<EncodedEventSpan> spans;
    // Asking for spans must not change the output. Each span gives an event's offset and length
    // within the report.
    const std::string first = encodeTechnicalReport(report, {}, &spans).value();
    EXPECT_EQ(first, encodeTechnicalReport(report).value());
    ASSERT_EQ(spans.size(), report.events.size());
    for (std::size_t index = 0; index < spans.size(); ++index) {
        // Each span's bytes parse to the same JSON as that event encoded on its own.
        EXPECT_EQ(nlohmann::json::parse(first.substr(spans[index].offset, spans[index].length)),
                  nlohmann::json::parse(encodeTechnicalReportEvent(report.events[index]).value()))
            << index;
    }

    // A later report keeps some events (in another order) and gains one: the known ones are copied, the new written.
    Report later = report;
    // The later report reorders two known events and adds a changed one.
    later.events = {report.events[2], report.events[0]};
    auto added = report.events[1];
    added.details = "capture_ms=99";
    later.events.push_back(added);
    // The known encodings line up by index with later.events. An empty view means there are no
    // earlier bytes for that event, so it is written fresh. Copying the earlier bytes must give
    // the same document as a full encoding.
    const std::vector<std::string_view> known = {std::string_view(first).substr(spans[2].offset, spans[2].length),
                                                 std::string_view(first).substr(spans[0].offset, spans[0].length),
                                                 {}};
    EXPECT_EQ(encodeTechnicalReport(later, known, nullptr).value(), encodeTechnicalReport(later).value());
}

TEST(DictationTechnicalDiagnosticReport, AnEventThatIsNotUtf8FailsTheWholeEncoding) {
    // Each spoiler puts bytes that are not well-formed UTF-8 into a different member: details, a
    // metadata value, a metadata key and the bundle.
    for (const auto& spoil : std::vector<std::function<void(DictationTechnicalReportEvent&)>>{
             [](auto& event) { event.details = "ok \xC3("; },
             [](auto& event) {
                 event.metadata = std::map<std::string, std::string>{{"key", "\xFF"}};
             },
             [](auto& event) {
                 event.metadata = std::map<std::string, std::string>{{"\xED\xA0\x80", "v"}};
             },
             [](auto& event) { event.bundle = "\xE2\x82"; }}) {
        Report report = fullReport();
        spoil(report.events.front());
        const auto encoded = encodeTechnicalReport(report);
        // A bad byte in one event fails the whole report with an error that names the fault. The
        // tree writer fails too, and so does measuring.
        ASSERT_FALSE(encoded);
        EXPECT_NE(encoded.error().message().find("not well-formed UTF-8"), std::string::npos)
            << encoded.error().message();
        EXPECT_FALSE(JsonWriter(JsonWriterOptions::sortedUnescaped()).write(technicalReportJson(report)));
        EXPECT_FALSE(encodedTechnicalReportSize(report)) << "measuring fails as encoding does";
    }
}

// Measuring a report counts the bytes its encoding writes, escapes and multi-byte text included.
TEST(DictationTechnicalDiagnosticReport, MeasuringGivesTheSizeOfTheEncoding) {
    Report withEscapes = fullReport();
    // Quote, backslash and tab each take two bytes in JSON, and the accented letter and the emoji
    // take several bytes each. The measured size must count all of these exactly as encoding does.
    withEscapes.events.front().details = "quote \" \\ tab\t é 😀";
    for (const Report& report : {minimalReport(), fullReport(), withEscapes}) {
        const auto encoded = encodeTechnicalReport(report);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encodedTechnicalReportSize(report), encoded->size());
    }
}

} // namespace
} // namespace orvane
