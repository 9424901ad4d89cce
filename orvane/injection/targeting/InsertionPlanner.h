#pragma once

#include "orvane/injection/targeting/InsertionPlanningRecords.h"

#include <string_view>

namespace orvane {

// Decides, for one delivery, what to do with the target field and how the transcript must be shaped to fit the text
// around the caret. Pure: no settings, no state, no logging, no failure; safe on any thread.
//
// The planner runs in three stages: the operation, the grammar mode, then a fixed chain of refinement steps, each of
// which takes the plan so far and replaces some of its fields. Later steps override earlier ones, so the order of the
// chain in planInjection is part of the behaviour.
InjectionPlan planInjection(const InjectionPlanningInput& input);

EditOperation planOperation(const InjectionPlanningInput& input);
GrammarMode planGrammarMode(const InjectionPlanningInput& input);
// The grammar of web text inputs and unknown hosts, where the surroundings are less certain.
GrammarMode planGrammarModeForUncertainHost(const InjectionPlanningInput& input);
// Whether the transcript reads as a line of code or a shell command (only asked for web and unknown hosts).
bool isCodeLikeTranscript(std::string_view text);

// The refinement steps, in the order planInjection applies them.
InjectionPlan planSelectionReplacement(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planLeadingSeparator(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planCasingBySemanticPrev(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planLongLineNewSentence(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planTrailingSeparator(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planBlindRecentShape(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planStandaloneSentence(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planConflictedElectronBoundary(const InjectionPlanningInput& input, InjectionPlan plan);
InjectionPlan planTrailingKeystroke(const InjectionPlanningInput& input, InjectionPlan plan);

// A single-sentence message into an empty Telegram composer, sent without its final period.
bool planTelegramAdjustments(const InjectionPlanningInput& input, const InjectionPlan& plan);
// A finished sentence pasted blind into Codex gets its trailing space back.
bool planCodexAdjustments(const InjectionPlanningInput& input, const InjectionPlan& plan);

} // namespace orvane
