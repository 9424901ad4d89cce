/*
 * Exercises buildDictationTechnicalReport end to end: trace events, insertion summaries, probes,
 * lifecycle, evidence and the hotkey timeline go in through TechnicalReportBuildInputs, and a
 * prepared report comes out holding the sanitized report and its encoded data. The helpers stamp
 * every event relative to one fixed instant and the current launch, so window edges and outputs
 * can be checked exactly. The tests cover the time window, the scan limit, per-event sanitization,
 * summary replacement and probe validation. They also cover the size loop, where onEncodedPass
 * sees each encoding and shrunkReportEventLimit sets the next pass's event limit until the data
 * fits or no events are left.
 */
#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"

#include "orvane/diagnostics/report/ReportEventSelection.h"
#include "orvane/diagnostics/report/TechnicalReportSanitization.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Report = DictationTechnicalDiagnosticReport;

// Fixed build time that every stamp is offset from, so the window edges and generatedAt come out
// exact; generatedAt renders it as a whole-second UTC stamp ending in Z.
const concurrency::WallInstant kBuilderNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 12) + 11h;
// The current launch: builderInputs names it as currentLaunchID and as the only lifecycle record,
// and every helper-built event carries it.
constexpr const char* kBuilderLaunch = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
// Upper-case session UUID; the report lowercases it, so tests compare against the lowercase form,
// and a lowercase copy counts as the same session.
constexpr const char* kBuilderSession = "0B2A0C6E-3B1F-4D5E-9A7C-111111111111";

// Renders an instant in the form the builder accepts as dated; a stamp with fractional seconds or
// without a zone counts as undated instead.
std::string builderStamp(concurrency::WallInstant instant) {
    return formatInternetDateTime(instant);
}

// Builds a trace event with a fixed state and bundle in the current launch; occurredAt stays
// optional so a test can leave an event undated, and no session is set unless the caller adds one.
DictationSessionTraceEvent builderTraceEvent(std::string name, std::optional<std::string> occurredAt,
                                             std::string details = "") {
    DictationSessionTraceEvent event;
    event.state = "idle";
    event.event = std::move(name);
    event.details = std::move(details);
    event.occurredAt = std::move(occurredAt);
    event.launchID = kBuilderLaunch;
    event.bundle = "com.apple.TextEdit";
    return event;
}

// An insertion summary for one session: an injection_timing event whose only metadata is the
// dispatch time, which the tests vary so they can tell which summary won.
DictationSessionTraceEvent builderSummary(std::string session, concurrency::WallInstant at, std::string dispatchMs) {
    auto summary = builderTraceEvent("injection_timing", builderStamp(at), "method=accessibilityValue");
    summary.sessionID = std::move(session);
    summary.metadata = std::map<std::string, std::string>{{"support_insertion_dispatch_ms", std::move(dispatchMs)}};
    return summary;
}

// Minimal inputs with no trace events, summaries or probes; the lifecycle, evidence and hotkey
// timeline here are expected back unchanged, and the dropped count of 4 only shows the timeline is
// copied whole.
TechnicalReportBuildInputs builderInputs() {
    TechnicalReportBuildInputs inputs;
    inputs.currentLaunchID = kBuilderLaunch;
    inputs.client = {.bundleIdentifier = "com.varnel.dictation", .appVersion = "1.4.2", .appBuild = "412"};
    inputs.generatedAt = kBuilderNow;
    inputs.lifecycle = std::vector<AppLifecycleRecord>{
        {.launchID = *platform::Uuid::parse(kBuilderLaunch), .startedAt = kBuilderNow - 1h, .isCurrent = true}};
    inputs.evidence = DiagnosticSupplement{.observations = {}, .crashes = {}, .crashScan = "none"};
    inputs.probeCoverage = "current_selector_only";
    inputs.hotkeyTimeline = OrdinaryHotkeyDiagnosticTimeline{.events = {}, .upstreamDroppedCount = 4};
    return inputs;
}

// Event names in report order, so one comparison checks both which events were kept and their
// order.
std::vector<std::string> builderEventNames(const Report& report) {
    std::vector<std::string> names;
    for (const auto& event : report.events) {
        names.push_back(event.event);
    }
    return names;
}

TEST(DictationTechnicalReportBuilder, NothingRecordedGivesAnEmptyButCompleteReport) {
    auto inputs = builderInputs();
    // An unrecognized probe coverage value is reported as unavailable, not copied.
    inputs.probeCoverage = "something_else";
    const auto prepared = buildDictationTechnicalReport(inputs);
    ASSERT_TRUE(prepared);
    const Report& report = prepared->report;
    EXPECT_EQ(report.schemaVersion, 3);
    EXPECT_EQ(report.generatedAt, "2026-03-12T11:00:00Z");
    EXPECT_EQ(report.client, inputs.client);
    EXPECT_EQ(report.disclosure, Report::kDisclosure);
    EXPECT_TRUE(report.events.empty());
    EXPECT_TRUE(report.attempts.empty());
    EXPECT_EQ(report.retainedEventCount, 0);
    EXPECT_EQ(report.omittedEventCount, 0);
    EXPECT_EQ(report.hotkeyCoverage, "no_hotkey_event_in_retained_window");
    EXPECT_EQ(report.probeCoverage, "unavailable");
    ASSERT_TRUE(report.coverage);
    // The window is 168 hours, the same 604'800 seconds the window test probes from either side;
    // with no events nothing is scanned or limited.
    EXPECT_EQ(*report.coverage, (DiagnosticCoverage{.windowHours = 168, .scannedEventCount = 0, .scanLimited = false}));
    EXPECT_EQ(report.lifecycle, inputs.lifecycle);
    EXPECT_EQ(report.evidence, inputs.evidence);
    EXPECT_EQ(report.hotkeyTimeline, inputs.hotkeyTimeline);
    // The data is the report's own encoding.
    EXPECT_EQ(prepared->data, encodeTechnicalReport(report).value());
    // Decoding the data gives the report back, so the encoding loses none of these fields.
    EXPECT_EQ(decodeTechnicalReport(prepared->data).value(), report);
}

TEST(DictationTechnicalReportBuilder, TheWindowHoldsBothEndsAndNothingBeyondThem) {
    auto inputs = builderInputs();
    inputs.traceEvents = {
        builderTraceEvent("capture_started", builderStamp(kBuilderNow - 604'801s)),
        builderTraceEvent("hotkey_pressed", builderStamp(kBuilderNow - 604'800s)),
        builderTraceEvent("capture_stopped", builderStamp(kBuilderNow)),
        builderTraceEvent("hotkey_released", builderStamp(kBuilderNow + 1s)),
    };
    const auto report = buildDictationTechnicalReport(inputs).value().report;
    // Events one second older than 604'800 s or one second after now are left out, while events
    // exactly at either edge are kept.
    EXPECT_EQ(builderEventNames(report), (std::vector<std::string>{"hotkey_pressed", "capture_stopped"}));
    EXPECT_FALSE(report.coverage->scanLimited) << "events outside the window are not a limit";
    // The oldest and newest retained stamps come from the kept events, here the two edges.
    EXPECT_EQ(report.coverage->oldestRetainedAt, "2026-03-05T11:00:00Z");
    EXPECT_EQ(report.coverage->newestRetainedAt, "2026-03-12T11:00:00Z");
    // The kept hotkey_pressed event is what makes the hotkey coverage observed.
    EXPECT_EQ(report.hotkeyCoverage, "hotkey_event_observed");
}

TEST(DictationTechnicalReportBuilder, AnUndatedEventIsLeftOutAndLimitsTheScan) {
    // Missing, fractional-second, zoneless and free-text stamps all count as undated: that event
    // is dropped and the scan marked limited, while the dated event is kept.
    for (const std::optional<std::string>& stamp :
         {std::optional<std::string>(), std::optional<std::string>("2026-03-12T10:00:00.250Z"),
          std::optional<std::string>("2026-03-12T10:00:00"), std::optional<std::string>("yesterday")}) {
        auto inputs = builderInputs();
        inputs.traceEvents = {builderTraceEvent("capture_started", stamp),
                              builderTraceEvent("capture_stopped", builderStamp(kBuilderNow - 1h))};
        const auto report = buildDictationTechnicalReport(inputs).value().report;
        EXPECT_EQ(builderEventNames(report), std::vector<std::string>{"capture_stopped"}) << stamp.value_or("none");
        EXPECT_TRUE(report.coverage->scanLimited) << stamp.value_or("none");
    }
    // A limited trace read marks the scan limited even when there are no events at all.
    auto limitedRead = builderInputs();
    limitedRead.traceReadLimited = true;
    EXPECT_TRUE(buildDictationTechnicalReport(limitedRead).value().report.coverage->scanLimited);
}

TEST(DictationTechnicalReportBuilder, OnlyTheLastHundredThousandTraceEventsAreConsidered) {
    auto inputs = builderInputs();
    // One older hotkey event followed by 100'000 fillers: only the last 100'000 by position are
    // scanned, so the hotkey event at the front is never seen.
    inputs.traceEvents.reserve(100'001);
    inputs.traceEvents.push_back(builderTraceEvent("hotkey_pressed", builderStamp(kBuilderNow - 2h)));
    const auto filler = builderTraceEvent("state_transition", builderStamp(kBuilderNow - 1h));
    inputs.traceEvents.resize(100'001, filler);
    const auto report = buildDictationTechnicalReport(inputs).value().report;
    EXPECT_TRUE(report.coverage->scanLimited);
    EXPECT_EQ(report.coverage->scannedEventCount, 100'000);
    EXPECT_EQ(report.coverage->eventCounts, (std::map<std::string, std::int64_t>{{"state_transition", 100'000}}));
    // Because the hotkey event fell outside the scan, coverage reports that none was retained.
    EXPECT_EQ(report.hotkeyCoverage, "no_hotkey_event_in_retained_window");
    // Retained plus omitted adds up to the scanned count, however many events the selection kept.
    EXPECT_EQ(report.retainedEventCount, static_cast<std::int64_t>(report.events.size()));
    EXPECT_EQ(report.omittedEventCount, 100'000 - report.retainedEventCount);
}

TEST(DictationTechnicalReportBuilder, EveryEventIsSanitizedBeforeItCounts) {
    auto inputs = builderInputs();
    const auto at = builderStamp(kBuilderNow - 1h);
    auto foreign = builderTraceEvent("typed_hello_world", at, "capture_path=av_audio_engine secret=hunter2");
    foreign.state = "thinking";
    foreign.sessionID = kBuilderSession;
    foreign.launchID = "not-a-launch";
    foreign.bundle = "TextEdit";
    foreign.metadata = std::map<std::string, std::string>{
        {"support_failure", "own_app_focus"}, {"support_insertion_reason", "focus_changed"}, {"transcript", "hello"}};
    // A feature event lacking its schema, phase, route, outcome and reason fields fails its rules
    // and is dropped.
    auto badFeature = builderTraceEvent("support_feature", at);
    badFeature.metadata = std::map<std::string, std::string>{{"feature_flow", "history"}};
    // With every feature field present the event is kept, but its details are cleared.
    auto goodFeature = builderTraceEvent("support_feature", at, "capture_path=av_audio_engine");
    goodFeature.metadata = std::map<std::string, std::string>{
        {"feature_schema", "1"},    {"feature_flow", "history"},      {"feature_phase", "history_save"},
        {"feature_route", "local"}, {"feature_outcome", "succeeded"}, {"feature_reason", "none"}};
    // An event with no bundle at all is reported with redacted_unknown.
    auto unbundled = builderTraceEvent("hud_shown", at);
    unbundled.bundle.reset();
    inputs.traceEvents = {foreign, badFeature, goodFeature, unbundled};

    const auto report = buildDictationTechnicalReport(inputs).value().report;
    ASSERT_EQ(report.events.size(), 3u);
    // The unknown name becomes operational_event, the unknown state and bundle become
    // redacted_unknown, the unparseable launch is dropped, the session is lowercased, details keep
    // only capture_path and metadata keeps only support_failure.
    EXPECT_EQ(report.events[0],
              (DictationTechnicalReportEvent{
                  .occurredAt = at,
                  .launchID = std::nullopt,
                  .sessionID = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111",
                  .state = "redacted_unknown",
                  .event = "operational_event",
                  .details = "capture_path=av_audio_engine",
                  .metadata = std::map<std::string, std::string>{{"support_failure", "own_app_focus"}},
                  .bundle = "redacted_unknown"}));
    EXPECT_EQ(report.events[1].event, "support_feature");
    EXPECT_EQ(report.events[1].details, "") << "a feature event carries its fields, not its details";
    EXPECT_EQ(report.events[1].metadata->at("feature_phase"), "history_save");
    EXPECT_EQ(report.events[1].bundle, "com.apple.TextEdit");
    EXPECT_EQ(report.events[2].bundle, "redacted_unknown");
    EXPECT_TRUE(report.coverage->scanLimited) << "the feature event that failed its rules was left out";
    // Only the three kept events are counted, and the counts use the sanitized names.
    EXPECT_EQ(report.coverage->scannedEventCount, 3);
    EXPECT_EQ(report.coverage->eventCounts, (std::map<std::string, std::int64_t>{
                                                {"hud_shown", 1}, {"operational_event", 1}, {"support_feature", 1}}));
    // The one session yields one attempt, which takes its capture path from the kept details and
    // has the incompleteCurrentLaunch failure class.
    ASSERT_EQ(report.attempts.size(), 1u);
    EXPECT_EQ(report.attempts[0].id, "0b2a0c6e-3b1f-4d5e-9a7c-111111111111");
    EXPECT_EQ(report.attempts[0].capturePath, "av_audio_engine");
    EXPECT_EQ(report.attempts[0].failureClass, DictationTechnicalFailureClass::incompleteCurrentLaunch);
}

TEST(DictationTechnicalReportBuilder, TheNewestSummaryOfASessionStandsForItsInsertionTiming) {
    auto inputs = builderInputs();
    const std::string otherSession = "0b2a0c6e-3b1f-4d5e-9a7c-222222222222";
    auto raw = builderTraceEvent("injection_timing", builderStamp(kBuilderNow - 3h), "method=accessibilityValue");
    raw.sessionID = kBuilderSession;
    // Raw timing events for two sessions, both three hours old, carrying a dispatch time that a
    // summary may replace.
    raw.metadata = std::map<std::string, std::string>{{"support_insertion_dispatch_ms", "9"}};
    auto otherRaw = raw;
    otherRaw.sessionID = otherSession;
    inputs.traceEvents = {raw, otherRaw};
    // Of the four summaries, one has an invalid session and one lies one second outside the
    // window; the other two name the same session in different case, and the newer one, with 4,
    // wins.
    inputs.insertionSummaries = {
        builderSummary(kBuilderSession, kBuilderNow - 4h, "1"), builderSummary("not-a-session", kBuilderNow - 3h, "2"),
        builderSummary(otherSession, kBuilderNow - 604'801s, "3"),
        builderSummary("0b2a0c6e-3b1f-4d5e-9a7c-111111111111", kBuilderNow - 2h, "4"), // the same session, newer
    };
    const auto prepared = buildDictationTechnicalReport(inputs).value();
    const Report& report = prepared.report;
    // The summary replaces its session's raw event instead of being added, so two events remain
    // and injection_timing is still counted twice.
    ASSERT_EQ(report.events.size(), 2u);
    // The other session had no summary in the window: its raw timing stays, without the insertion facts.
    EXPECT_EQ(report.events[0].sessionID, "0b2a0c6e-3b1f-4d5e-9a7c-222222222222");
    // Without a summary the raw event loses its insertion metadata, and its method detail is
    // renamed injection_method.
    EXPECT_EQ(report.events[0].metadata, (std::map<std::string, std::string>{}));
    EXPECT_EQ(report.events[0].details, "injection_method=accessibilityValue");
    // The summary, stamped two hours back, follows the raw event stamped three hours back.
    EXPECT_EQ(report.events[1].sessionID, "0b2a0c6e-3b1f-4d5e-9a7c-111111111111");
    EXPECT_EQ(report.events[1].metadata, (std::map<std::string, std::string>{{"support_insertion_dispatch_ms", "4"}}));
    EXPECT_EQ(report.events[1].details, "") << "a summary carries no details";
    EXPECT_EQ(report.coverage->eventCounts, (std::map<std::string, std::int64_t>{{"injection_timing", 2}}));
    EXPECT_EQ(prepared.insertionSummaries, inputs.insertionSummaries) << "handed on complete and unfiltered";
    // The summary's facts let the user's consent mark the upload.
    EXPECT_NE(prepared.reportData(true)->find("\"insertionContentConsent\":true"), std::string::npos);
}

TEST(DictationTechnicalReportBuilder, ProbesAreValidatedDeduplicatedAndOnlyTheLastFortyConsidered) {
    auto inputs = builderInputs();
    // Builds a passing probe on a fixed route class; only the ID, time, latency and status vary.
    const auto probe = [](std::string requestID, std::string at, std::int64_t latency, std::optional<int> status) {
        return DictationTechnicalProbe{.requestID = std::move(requestID),
                                       .occurredAt = std::move(at),
                                       .routeClass = "cloud_run",
                                       .outcome = "pass",
                                       .latencyMs = latency,
                                       .httpStatus = status};
    };
    const auto at = builderStamp(kBuilderNow - 1h);
    for (int index = 0; index < 5; ++index) { // pushed out by the forty after them
        inputs.probes.push_back(probe("6f9619ff-8b86-4011-b42d-00c04fc96500", at, 1, 200));
    }
    // Kept: the upper-case ID is lowercased, the +01:00 offset is rewritten as the same instant in
    // Z, and 30'000 ms with status 599 are still within bounds.
    inputs.probes.push_back(probe("6F9619FF-8B86-4011-B42D-00C04FC96401", "2026-03-12T11:00:00+01:00", 30'000, 599));
    // Latency 30'001 here and status 99 on the next probe fall outside the bounds, so both probes
    // are dropped.
    inputs.probes.push_back(probe("6f9619ff-8b86-4011-b42d-00c04fc96402", at, 30'001, 200));
    inputs.probes.push_back(probe("6f9619ff-8b86-4011-b42d-00c04fc96403", at, 5, 99));
    // The earlier probe with this ID wins once case is ignored, so this later one is dropped.
    inputs.probes.push_back(probe("6f9619ff-8b86-4011-b42d-00c04fc96401", at, 7, std::nullopt)); // a repeat
    // An invalid request ID and, next, a probe one second in the future are both dropped.
    inputs.probes.push_back(probe("not-a-request", at, 5, 200));
    inputs.probes.push_back(probe("6f9619ff-8b86-4011-b42d-00c04fc96404", builderStamp(kBuilderNow + 1s), 5, 200));
    // Dropped twice over: first for latency -1, then, even with latency 0, for a route class the
    // builder does not know.
    auto unknownRoute = probe("6f9619ff-8b86-4011-b42d-00c04fc96405", at, -1, std::nullopt);
    inputs.probes.push_back(unknownRoute);
    unknownRoute.latencyMs = 0;
    unknownRoute.routeClass = "hetzner";
    inputs.probes.push_back(unknownRoute);
    // Thirty-two valid probes make up the last forty with the eight above, so the five before them
    // never count.
    for (int index = 0; index < 32; ++index) {
        char id[40];
        // The zero-padded index gives each probe a distinct, valid UUID tail.
        std::snprintf(id, sizeof id, "6f9619ff-8b86-4011-b42d-%012d", index);
        inputs.probes.push_back(probe(id, at, index, std::nullopt));
    }
    const auto report = buildDictationTechnicalReport(inputs).value().report;
    // One probe from the eight plus all thirty-two, in input order.
    ASSERT_EQ(report.probes.size(), 33u);
    EXPECT_EQ(report.probes[0], probe("6f9619ff-8b86-4011-b42d-00c04fc96401", "2026-03-12T10:00:00Z", 30'000, 599));
    EXPECT_EQ(report.probes[1].requestID, "6f9619ff-8b86-4011-b42d-000000000000");
    // A known probe coverage value passes through.
    EXPECT_EQ(report.probeCoverage, "current_selector_only");
}

TEST(DictationTechnicalReportBuilder, TheSizeLoopDropsTheExcessShareOfEvents) {
    // The limit scales the event count by the maximum over the encoded size, rounded down: 1'000 ×
    // 16'777'216 / 20'971'520 = 800.
    EXPECT_EQ(shrunkReportEventLimit(20'971'520, 1'000, 16'777'216), 800u);
    // One byte over gives 999.99…, rounded down to 999, so a report over the maximum loses at
    // least one event.
    EXPECT_EQ(shrunkReportEventLimit(16'777'217, 1'000, 16'777'216), 999u) << "at least one event goes";
    EXPECT_EQ(shrunkReportEventLimit(16'777'217, 100'000, 16'777'216), 99'999u);
    // A tiny budget can round the limit down to zero events.
    EXPECT_EQ(shrunkReportEventLimit(1'000'000, 10, 1), 0u);
    EXPECT_EQ(shrunkReportEventLimit(16'777'216, 1'000, 16'777'216), 1'000u) << "a report that fits keeps its events";
}

TEST(DictationTechnicalReportBuilder, ShrinkingChangesOnlyTheEventsAndWhatIsMeasuredOnThem) {
    auto inputs = builderInputs();
    // A probe and a hotkey timeline event that shrinking must leave untouched.
    inputs.probes.push_back({.requestID = "6f9619ff-8b86-4011-b42d-00c04fc96401",
                             .occurredAt = builderStamp(kBuilderNow - 1h),
                             .routeClass = "hetzner_direct",
                             .outcome = "deadline",
                             .latencyMs = 800});
    inputs.hotkeyTimeline->events.push_back({.occurredAt = builderStamp(kBuilderNow - 1h),
                                             .launchID = std::nullopt,
                                             .sessionID = std::nullopt,
                                             .state = "idle",
                                             .event = "support_hotkey",
                                             .details = "",
                                             .metadata = std::nullopt,
                                             .bundle = "redacted_unknown"});
    // 1'000 events a second apart, ten per session, so 100 sessions; the 120'000-byte budget
    // forces at least one shrink.
    for (int index = 0; index < 1'000; ++index) {
        auto event = builderTraceEvent("capture_started", builderStamp(kBuilderNow - 2h + std::chrono::seconds(index)),
                                       "capture_path=av_audio_engine");
        char session[40];
        std::snprintf(session, sizeof session, "0b2a0c6e-3b1f-4d5e-9a7c-%012d", index / 10);
        event.sessionID = session;
        inputs.traceEvents.push_back(event);
    }
    std::vector<Report> passes;
    std::vector<std::size_t> sizes;
    TechnicalReportBuildOptions options;
    options.maximumEncodedBytes = 120'000;
    // Records each encoding attempt and its size in order, so the loop can be checked pass by
    // pass.
    options.onEncodedPass = [&](const Report& report, std::size_t encodedBytes) {
        passes.push_back(report);
        sizes.push_back(encodedBytes);
    };
    const auto prepared = buildDictationTechnicalReport(inputs, options);
    ASSERT_TRUE(prepared);
    ASSERT_GE(passes.size(), 2u);
    // The first pass overshoots and the last fits; the returned data is that last encoding.
    EXPECT_GT(sizes.front(), options.maximumEncodedBytes);
    EXPECT_LE(sizes.back(), options.maximumEncodedBytes);
    EXPECT_EQ(prepared->data.size(), sizes.back());
    EXPECT_EQ(passes.back(), prepared->report);
    EXPECT_EQ(prepared->data, encodeTechnicalReport(prepared->report).value())
        << "the events a later pass copies from the one before are the bytes a fresh encoding writes";
    // Each later pass uses the limit shrunkReportEventLimit derives from the pass before, and
    // everything except the events and their measures stays as in the first pass.
    for (std::size_t pass = 1; pass < passes.size(); ++pass) {
        EXPECT_EQ(passes[pass].events.size(),
                  shrunkReportEventLimit(sizes[pass - 1], passes[pass - 1].events.size(), options.maximumEncodedBytes));
        EXPECT_EQ(passes[pass].probes, passes[0].probes);
        EXPECT_EQ(passes[pass].lifecycle, passes[0].lifecycle);
        EXPECT_EQ(passes[pass].evidence, passes[0].evidence);
        EXPECT_EQ(passes[pass].hotkeyTimeline, passes[0].hotkeyTimeline);
        EXPECT_EQ(passes[pass].generatedAt, passes[0].generatedAt);
        // Coverage still counts the whole scan, not the kept events, and shrinking does not count
        // as a scan limit.
        EXPECT_EQ(passes[pass].coverage->scannedEventCount, 1'000);
        EXPECT_EQ(passes[pass].coverage->eventCounts, passes[0].coverage->eventCounts);
        EXPECT_FALSE(passes[pass].coverage->scanLimited);
    }
    const Report& report = prepared->report;
    // Trimming drops the oldest events, so the newest, 999 seconds on, stays last.
    EXPECT_EQ(report.events.back().occurredAt, builderStamp(kBuilderNow - 2h + 999s)) << "the newest events stay";
    EXPECT_EQ(report.omittedEventCount, 1'000 - report.retainedEventCount);
    // The oldest retained stamp follows the kept events, not the scan.
    EXPECT_EQ(report.coverage->oldestRetainedAt, report.events.front().occurredAt);
    // Twenty attempts, the first for session 99, which holds the newest events.
    ASSERT_EQ(report.attempts.size(), 20u);
    EXPECT_EQ(report.attempts[0].id, "0b2a0c6e-3b1f-4d5e-9a7c-000000000099") << "attempts describe the kept events";
}

// Every pass reports what the selection makes of the whole sanitized trace at that pass's limit, whichever events the
// passes before it kept: summaries interleaved with the trace, events out of time order and a failure far from the
// newest events make the passes keep events in another order and leave some out, not just the oldest.
TEST(DictationTechnicalReportBuilder, EveryPassReportsTheSelectionOfTheWholeTrace) {
    auto inputs = builderInputs();
    for (int index = 0; index < 600; ++index) {
        // Every 50th event was stamped by a clock half an hour behind.
        const auto at = kBuilderNow - 5h + std::chrono::seconds(index * 10) - (index % 50 == 7 ? 30min : 0min);
        // Index 120 is the only failure, far from the newest events; six events per session give
        // sessions 0 to 99.
        auto event = builderTraceEvent(index == 120 ? "finalization_failed" : "capture_started", builderStamp(at),
                                       "capture_path=av_audio_engine duration_ms=" + std::to_string(index));
        char session[40];
        std::snprintf(session, sizeof session, "0b2a0c6e-3b1f-4d5e-9a7c-%012d", index / 6);
        event.sessionID = session;
        inputs.traceEvents.push_back(std::move(event));
    }
    for (int index = 0; index < 20; ++index) {
        char session[40];
        // Summaries for sessions 900 to 919, which no trace event names, each stamped five seconds
        // after every thirtieth trace event.
        std::snprintf(session, sizeof session, "0b2a0c6e-3b1f-4d5e-9a7c-%012d", 900 + index);
        inputs.insertionSummaries.push_back(
            builderSummary(session, kBuilderNow - 5h + std::chrono::seconds(index * 300 + 5), std::to_string(index)));
    }
    // The expected selection is computed from every sanitized candidate and summary, whatever the
    // earlier passes kept.
    std::vector<DictationTechnicalReportEvent> candidates;
    for (const auto& event : inputs.traceEvents) {
        // The second argument is false for trace events and true for summaries.
        candidates.push_back(technicalReportEventFromTraceEvent(event, false).value());
    }
    std::vector<DictationTechnicalReportEvent> summaries;
    for (const auto& summary : inputs.insertionSummaries) {
        summaries.push_back(technicalReportEventFromTraceEvent(summary, true).value());
    }

    std::vector<Report> passes;
    std::vector<std::size_t> sizes;
    TechnicalReportBuildOptions options;
    // A 45'000-byte budget forces at least two shrinks.
    options.maximumEncodedBytes = 45'000;
    options.onEncodedPass = [&](const Report& report, std::size_t encodedBytes) {
        passes.push_back(report);
        sizes.push_back(encodedBytes);
    };
    const auto prepared = buildDictationTechnicalReport(inputs, options);
    ASSERT_TRUE(prepared);
    ASSERT_GE(passes.size(), 3u);
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        // Pass 0 uses the 100'000-event cap; each later pass uses the limit derived from the
        // previous pass's size and event count.
        const std::size_t limit = pass == 0 ? 100'000
                                            : shrunkReportEventLimit(sizes[pass - 1], passes[pass - 1].events.size(),
                                                                     options.maximumEncodedBytes);
        EXPECT_EQ(passes[pass].events, selectReportEvents(static_cast<std::int64_t>(limit), summaries, candidates))
            << "pass " << pass;
    }
    EXPECT_EQ(passes.back(), prepared->report);
    EXPECT_EQ(prepared->data, encodeTechnicalReport(prepared->report).value());
}

TEST(DictationTechnicalReportBuilder, AReportTooLargeWithoutEventsIsNotBuilt) {
    auto inputs = builderInputs();
    inputs.traceEvents = {builderTraceEvent("capture_started", builderStamp(kBuilderNow - 1h))};
    TechnicalReportBuildOptions options;
    options.maximumEncodedBytes = 100; // less than the disclosure alone
    std::vector<std::size_t> eventCounts;
    // Records the event count of each pass: one event, then none, after which the build gives up.
    options.onEncodedPass = [&](const Report& report, std::size_t) { eventCounts.push_back(report.events.size()); };
    EXPECT_FALSE(buildDictationTechnicalReport(inputs, options));
    // The shrink from one event rounds to zero, and a report with no events that is still too
    // large fails instead of looping.
    EXPECT_EQ(eventCounts, (std::vector<std::size_t>{1, 0}));
}

TEST(DictationTechnicalReportBuilder, TextThatIsNotUnicodeFailsTheEncodingAndTheBuild) {
    auto inputs = builderInputs();
    // An app build that is not Unicode text makes the encoding fail, and the build fails with it
    // instead of returning a report.
    inputs.client.appBuild = "\xff\xfe";
    EXPECT_FALSE(buildDictationTechnicalReport(inputs));
}

} // namespace
} // namespace orvane
