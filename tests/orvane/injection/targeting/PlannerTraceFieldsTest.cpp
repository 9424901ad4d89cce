/*
 * Tests the trace helpers that sit around the planner. These cover how a delivered text is
 * classified by its ending, the transcript facts, removing whole characters from the end, the
 * pipeline and race labels, the two rule predicates, the 64-field trace map and the metadata log
 * events. They also cover the publish step, which always logs but hands fields to a listener only
 * while trace persistence is on, and marks a latency ledger once. Log output is captured in a
 * SimLog and flags are read from a SimPreferencesSuite, so tests can inspect both directly.
 */
#include "orvane/injection/targeting/PlannerTraceFields.h"

#include "concurrency/VirtualTime.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/InsertionPlanner.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include "PlanningTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Rows that pin the rules. Blank text is none. A final ".", "?!" or ellipsis is a completed
// sentence, with or without a following separator, and both a space and a newline count as that
// separator. Text ending in a word, a comma or an emoji is a continuation fragment.
TEST(PlannerTraceFields, ClassifiesHowADeliveredTextEnds) {
    const struct {
        const char* text;
        RecentInjectionShape shape;
    } cases[] = {
        {"", RecentInjectionShape::none},
        {" \n\t", RecentInjectionShape::none},
        {"Done.", RecentInjectionShape::completedSentenceWithoutTrailingSeparator},
        {"Done. ", RecentInjectionShape::completedSentenceWithTrailingSeparator},
        {"Done.\n", RecentInjectionShape::completedSentenceWithTrailingSeparator},
        {"Really?!", RecentInjectionShape::completedSentenceWithoutTrailingSeparator},
        {"Итак…", RecentInjectionShape::completedSentenceWithoutTrailingSeparator},
        {"word", RecentInjectionShape::continuationFragment},
        {"word, ", RecentInjectionShape::continuationFragment},
        {"ok 👍🏽", RecentInjectionShape::continuationFragment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classifyTrailingTerminator(c.text), c.shape);
    }
}

TEST(PlannerTraceFields, ReadsTheTranscriptFactsThePlannerUses) {
    // Passed through unchanged; each case expects the evidence to carry exactly this style back.
    const DictationTextStylePresentation style{true, false, false};
    // Rows that pin the rules. "1) first item" counts 3 words. Capitalisation is judged by the
    // first letter, so "(Hello" counts as capital. A terminator is found before trailing blanks. A
    // command prefix counts only as the very first byte, so " /deploy" is not a command. Empty
    // text has zero words.
    const struct {
        const char* text;
        std::int64_t words;
        bool capital;
        bool terminator;
        bool command;
    } cases[] = {
        {"Привет, мир.", 2, true, true, false},   {"1) first item", 3, false, false, false},
        {"(Hello there)", 2, true, false, false}, {"/deploy now", 2, false, false, true},
        {"@anna look…  ", 2, false, true, true},  {" /deploy", 1, false, false, false},
        {"123 456", 2, false, false, false},      {"", 0, false, false, false},
        {"Émile arrived!", 2, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // With true and false passed as the second and third arguments, every case expects the
        // incomplete signal set and no trailing horizontal separator.
        const auto evidence = makeTranscriptEvidence(c.text, true, false, style);
        EXPECT_EQ(evidence.text, c.text);
        EXPECT_EQ(evidence.wordCount, c.words);
        EXPECT_EQ(evidence.firstCharIsCapital, c.capital);
        EXPECT_EQ(evidence.lastCharIsTerminator, c.terminator);
        EXPECT_EQ(evidence.startsWithCommandPrefix, c.command);
        EXPECT_TRUE(evidence.trailingWasIncompleteSignal);
        EXPECT_FALSE(evidence.hadTrailingHorizontalSeparator);
        EXPECT_EQ(evidence.textStyle, style);
    }
}

TEST(PlannerTraceFields, DropsWholeCharactersFromTheEnd) {
    EXPECT_EQ(droppingLastCharacters(1, "Готово."), "Готово");
    EXPECT_EQ(droppingLastCharacters(1, "ok 👍🏽"), "ok ");
    EXPECT_EQ(droppingLastCharacters(2, "e\u0301te"), "e\u0301");
    EXPECT_EQ(droppingLastCharacters(0, "abc"), "abc");
    EXPECT_EQ(droppingLastCharacters(3, "abc"), "");
    EXPECT_EQ(droppingLastCharacters(9, "abc"), "");
    EXPECT_DEBUG_DEATH(static_cast<void>(droppingLastCharacters(-1, "abc")), "at least zero");
}

TEST(PlannerTraceFields, LabelsThePipelineAndTheRaceOfWebRuntimeHosts) {
    // The label is "pipeline" followed by the four case names, joined with underscores.
    EXPECT_EQ(pipelineLabel(EditOperation::insert, GrammarMode::standalone, HostSurface::nativeText,
                            TransportCapability::axWriteSupported),
              "pipeline_insert_standalone_nativeText_axWriteSupported");

    FocusedElementCapture slack;
    slack.bundleIdentifier = "com.tinyspeck.slackmacgap";
    slack.role = "AXTextArea";
    EXPECT_EQ(racePersistenceLabel(slack, "caught", HostSurface::electronChatComposer), "aprime");
    EXPECT_EQ(racePersistenceLabel(slack, "missed", HostSurface::electronChatComposer), "healthy");
    EXPECT_EQ(racePersistenceLabel(slack, "missed", HostSurface::codeEditor), "healthy_non_chat");
    slack.role = "AXWindow";
    EXPECT_EQ(racePersistenceLabel(slack, "missed", HostSurface::electronChatComposer), "c");

    FocusedElementCapture notion;
    notion.bundleIdentifier = "notion.id";
    EXPECT_EQ(racePersistenceLabel(notion, "caught", HostSurface::unknown), "none");
    EXPECT_EQ(racePersistenceLabel(FocusedElementCapture{}, "caught", HostSurface::unknown), "none");
}

// Both predicates look at the input and the plan together. The standalone rule needs more than one
// word in the transcript. The session-shape rule depends on the recent shape and on the host.
TEST(PlannerTraceFields, RecognisesTheStandaloneSentenceAndSessionShapeRules) {
    using namespace planning_test;
    auto afterWord = typing("we agreed", 9, "Then we left.");
    InjectionPlan standalone;
    standalone.operation = EditOperation::insert;
    standalone.grammar = GrammarMode::standalone;
    standalone.casing = CasingPolicy::capitalizeFirst;
    standalone.terminator = TerminatorPolicy::ensureSentence;
    EXPECT_TRUE(phase5Applied(afterWord, standalone));
    afterWord.transcript = said("Then.");
    EXPECT_FALSE(phase5Applied(afterWord, standalone)); // a single word

    // There is no caret, no boundary and only clipboard transport, so the previous delivery's
    // shape is the only context available.
    auto blind = typingBlind("more text", HostSurface::unknown, FieldEvidence::unknown);
    blind.session.recentInjectionShape = RecentInjectionShape::continuationFragment;
    InjectionPlan followed;
    followed.operation = EditOperation::insert;
    followed.grammar = GrammarMode::blindPreserve;
    followed.leading = SeparatorPolicy::space;
    EXPECT_TRUE(sessionRecentShapeApplied(blind, followed));
    blind.session.recentInjectionShape = RecentInjectionShape::none;
    EXPECT_FALSE(sessionRecentShapeApplied(blind, followed));

    auto composer = typingBlind("Next", HostSurface::electronChatComposer, FieldEvidence::nonEmpty);
    composer.session.recentInjectionShape = RecentInjectionShape::completedSentenceWithoutTrailingSeparator;
    auto sentence = standalone;
    sentence.leading = SeparatorPolicy::space;
    EXPECT_TRUE(sessionRecentShapeApplied(composer, sentence));
    // The same input and plan on a nativeText host no longer satisfy the session-shape rule.
    composer.host = HostSurface::nativeText;
    EXPECT_FALSE(sessionRecentShapeApplied(composer, sentence));
}

class PlannerTraceLogTest : public ::testing::Test {
protected:
    platform::sim::SimLog log;
    // Every message from this logger lands in the fixture's SimLog, so tests read events back
    // through log.last, contains and count.
    platform::Logger logger{log, "com.varnel.dictation", "injection"};
};

TEST_F(PlannerTraceLogTest, BuildsTheSixtyFourTraceFields) {
    using namespace planning_test;
    auto input = typing("Hello", 5, "world", HostSurface::nativeText);
    // The boundary is still computed from "Hello" at offset 5, so the value length traces as "5"
    // while the cursor location reads "unknown".
    input.cursor = CursorPresence::noLocation();
    const auto plan = planInjection(input);
    PlannerTraceExtras extras;
    extras.shadowResolverReason = "no_entry_unrecorded";
    extras.racePersistence = "none";
    // A negative process age is written as "0"; it is distinct from an absent age, which is
    // written as "nil".
    extras.processAgeSeconds = -4;

    // Unset optional fields trace as "nil" and unset integers as "-1". With no gate run, the gate
    // fields read "off".
    const auto fields =
        boundaryTraceFields(input, plan, HostSurface::nativeText, TransportCapability::axWriteSupported, extras);
    EXPECT_EQ(fields.size(), 64u);
    EXPECT_EQ(fields.at("field"), "nonEmpty");
    EXPECT_EQ(fields.at("boundary_confidence"), "observedAX");
    EXPECT_EQ(fields.at("boundary_conflict_safety_floor"), "false");
    EXPECT_EQ(fields.at("boundary_post_whitespace_right"), "nil");
    EXPECT_EQ(fields.at("boundary_value_length_utf16"), "5");
    EXPECT_EQ(fields.at("cursor_location"), "unknown");
    EXPECT_EQ(fields.at("transcript_words"), "1");
    EXPECT_EQ(fields.at("plan_operation"), std::string(caseName(plan.operation)));
    EXPECT_EQ(fields.at("transport_gate_verdict"), "off");
    EXPECT_EQ(fields.at("transport_gate_mode"), "off");
    EXPECT_EQ(fields.at("transport_gate_text_shaped"), "nil");
    EXPECT_EQ(fields.at("transport_gate_hops"), "-1");
    EXPECT_EQ(fields.at("shadow_invalidation_delta"), "nil");
    EXPECT_EQ(fields.at("shadow_utf16_len"), "-1");
    EXPECT_EQ(fields.at("process_age_s"), "0");
    EXPECT_EQ(fields.at("unknown_floor_counterfactual"), "nil");
    EXPECT_EQ(fields.at("warm_stimulus_outcome"), "n/a");
    EXPECT_EQ(fields.at("warm_stimulus_elapsed_ms"), "-1");
    EXPECT_EQ(fields.at("d1_rung"), "none");

    input.cursor = CursorPresence::knownAt(5);
    input.boundary.postWhitespaceRight = ImmediateRight::newline;
    // The fields are verdict, mode, text-shaped, hops and elapsed milliseconds, in the same order
    // as the fields checked at the end of this file.
    extras.transportGate = {"allow", "enforce", true, 2, 1};
    extras.processAgeSeconds.reset();
    const auto traced =
        boundaryTraceFields(input, plan, HostSurface::nativeText, TransportCapability::axWriteSupported, extras);
    EXPECT_EQ(traced.at("cursor_location"), "5");
    EXPECT_EQ(traced.at("boundary_post_whitespace_right"), "newline");
    EXPECT_EQ(traced.at("transport_gate_text_shaped"), "true");
    EXPECT_EQ(traced.at("transport_gate_hops"), "2");
    EXPECT_EQ(traced.at("process_age_s"), "nil");
}

TEST_F(PlannerTraceLogTest, LogsTheMetadataAndACasingConflictAtErrorLevel) {
    using namespace planning_test;
    // The caret follows a word, while the previous delivery was a completed sentence with a
    // trailing separator. Combined with a lowercaseFirst plan, this is the case
    // classBCasingConflict reports.
    auto input = typing("we agreed", 9, "Then");
    input.session.recentInjectionShape = RecentInjectionShape::completedSentenceWithTrailingSeparator;
    InjectionPlan plan;
    plan.operation = EditOperation::insert;
    plan.casing = CasingPolicy::lowercaseFirst;
    ASSERT_TRUE(classBCasingConflict(input, plan));

    // One call writes the info-level metadata event with 33 fields. On a conflict it also writes a
    // separate error-level event.
    logPlannerMetadata(logger, input, plan, HostSurface::nativeText, TransportCapability::axWriteSupported, {});
    const auto metadata = log.last("Injection planner_metadata");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->level, platform::LogLevel::info);
    EXPECT_EQ(metadata->fields.size(), 33u);
    EXPECT_EQ(metadata->field("class_b_casing_conflict"), "true");
    EXPECT_EQ(metadata->field("boundary_immediate_left"), "continuationChar");
    const auto conflict = log.last("Injection class_b_casing_conflict_detected");
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->level, platform::LogLevel::error);
    EXPECT_EQ(conflict->field("plan_casing"), "lowercaseFirst");

    log.clear();
    // With preserve casing the conflict disappears, so only the metadata event is logged.
    plan.casing = CasingPolicy::preserve;
    logPlannerMetadata(logger, input, plan, HostSurface::nativeText, TransportCapability::axWriteSupported, {});
    EXPECT_TRUE(log.contains("Injection planner_metadata"));
    EXPECT_FALSE(log.contains("Injection class_b_casing_conflict_detected"));
}

TEST(PlannerTraceFlags, PersistTheTraceUnlessStoredOff) {
    // A missing key reads as enabled, so each flag is on until it is explicitly stored as false.
    platform::sim::SimPreferencesSuite defaults{"channel"};
    EXPECT_TRUE(plannerMetadataTracePersistenceEnabled(defaults));
    ASSERT_TRUE(defaults.set("plannerMetadataTracePersistenceEnabled", platform::PropertyValue(false)));
    EXPECT_FALSE(plannerMetadataTracePersistenceEnabled(defaults));
    EXPECT_TRUE(injectionShadowEnabled(defaults));
    EXPECT_TRUE(terminalElectronChatBlindPasteEnabled(defaults));
}

TEST_F(PlannerTraceLogTest, HandsTheFieldsOverOnlyWhileTracePersistenceIsOn) {
    using namespace planning_test;
    concurrency::VirtualTime time;
    platform::sim::SimPreferencesSuite defaults{"channel"};
    // Marks are relative to the 1000 given here: publishing at 1042 records plan_ready_ms as 42.
    InjectionLatencyLedger ledger(time, 1000);
    FocusedElementCapture codex;
    codex.bundleIdentifier = "com.openai.codex";
    codex.role = "AXTextArea";
    const auto input = typing("Hi", 2, "there", HostSurface::electronChatComposer);
    const auto plan = planInjection(input);
    std::optional<DiagnosticFields> received;
    const auto listener = [&](const DiagnosticFields& fields) { received = fields; };

    ASSERT_TRUE(defaults.set("plannerMetadataTracePersistenceEnabled", platform::PropertyValue(false)));
    // With persistence stored off, the event is still logged and the ledger still marked, but the
    // listener receives nothing.
    publishPlannerMetadata(logger, defaults, input, plan, HostSurface::electronChatComposer,
                           TransportCapability::clipboardOnly, codex, "missed", {}, &ledger, 1042, listener);
    EXPECT_TRUE(log.contains("Injection planner_metadata"));
    EXPECT_FALSE(received);
    EXPECT_EQ(ledger.snapshot()->at("plan_ready_ms"), "42");

    ASSERT_TRUE(defaults.remove("plannerMetadataTracePersistenceEnabled"));
    // Removing the key restores the default, so the listener now gets all 64 fields. The second
    // mark at 1050 does not replace the first.
    publishPlannerMetadata(logger, defaults, input, plan, HostSurface::electronChatComposer,
                           TransportCapability::clipboardOnly, codex, "missed", {}, &ledger, 1050, listener);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), 64u);
    EXPECT_EQ(received->at("d1_rung"), "healthy");
    EXPECT_EQ(ledger.snapshot()->at("plan_ready_ms"), "42"); // the first mark stands

    // Without a listener nothing is built, and without a ledger nothing is marked.
    publishPlannerMetadata(logger, defaults, input, plan, HostSurface::electronChatComposer,
                           TransportCapability::clipboardOnly, codex, "caught", {}, nullptr, 1060, {});
    EXPECT_EQ(log.count("Injection planner_metadata"), 3u);
}

TEST(PlannerTraceGate, WritesTheGateFiguresOrItsOffState) {
    // With no gate run the verdict and mode read "off", textShaped is absent, and both figures are
    // -1.
    const auto off = PlannerTraceExtras::TransportGate::of(std::nullopt);
    EXPECT_EQ(off.verdict, "off");
    EXPECT_EQ(off.mode, "off");
    EXPECT_EQ(off.textShaped, std::nullopt);
    EXPECT_EQ(off.hops, -1);
    EXPECT_EQ(off.elapsedMs, -1);

    // The verdict's abstain reason becomes part of the verdict label, and the run's other figures
    // are copied as they are.
    TransportSafetyGateRun run;
    run.mode = "enforce";
    run.verdict = TransportSafetyGate::Verdict::abstain(TransportSafetyGate::Verdict::AbstainReason::notTextShaped);
    run.focusedIsTextShaped = false;
    run.hops = 0;
    run.elapsedMs = 3;
    const auto ran = PlannerTraceExtras::TransportGate::of(run);
    EXPECT_EQ(ran.verdict, "abstain_not_text_shaped");
    EXPECT_EQ(ran.mode, "enforce");
    EXPECT_EQ(ran.textShaped, false);
    EXPECT_EQ(ran.hops, 0);
    EXPECT_EQ(ran.elapsedMs, 3);
}

} // namespace
} // namespace orvane
