/*
 * Table-driven tests fix how the insertion planner turns an InjectionPlanningInput into a plan.
 * They cover which edit operation it picks, which grammar mode it infers from host, field and
 * caret boundary, which transcripts count as code or shell commands, and which casing, terminator
 * and separator policies the full plan carries. Inputs come from the typing and typingBlind
 * helpers of the shared planning test support, are tweaked by adjusted or by small lambdas, and
 * are then passed to planOperation, planGrammarMode, isCodeLikeTranscript or planInjection. Every
 * row carries a name given to SCOPED_TRACE, so a failing row can be identified in the gtest
 * output.
 */
#include "orvane/injection/targeting/InsertionPlanner.h"

#include "PlanningTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using namespace planning_test;
using Adjust = std::function<void(InjectionPlanningInput&)>;

// Takes the input by value so each row mutates its own copy; an empty std::function leaves that
// copy unchanged, so adjusted(x, {}) returns x as it was.
InjectionPlanningInput adjusted(InjectionPlanningInput input, const Adjust& adjust) {
    if (adjust) {
        adjust(input);
    }
    return input;
}

// One row of the operation table: a trace name, the planner input, and the EditOperation that both
// planOperation and planInjection must yield.
struct OperationCase {
    const char* name;
    InjectionPlanningInput input;
    EditOperation expected;
};

// Several rows meet more than one condition, and they fix the priority between rules. The terminal
// row has a partial selection yet expects insert, and the stale-probe, moved-focus,
// safariWebTextInput and unknown-host rows all hold a probed selection yet expect insert rather
// than replaceSelection.
TEST(InsertionPlanner, ChoosesTheOperationByTheFirstMatchingRule) {
    // A partial selection whose selected text is unknown (nullopt) and whose post-context is
    // unknown; both the terminal row and the partial-selection row share it.
    const auto partial = SelectionEvidence::partial(std::nullopt, SelectionPostContext::unknown);
    // Builds a probed selection of "word" with content after it on the same line and varies only
    // the freshness, so the fresh and stale rows differ in one field.
    const auto probed = [](ProbedSelectionFreshness freshness) {
        return SelectionEvidence::probed("word", SelectionPostContext::sameLineContentAfter, freshness);
    };
    // The first transcript holds only spaces, tabs and line breaks, and the row expects skip; that
    // result differs from the abortNoClipboard of the secure row with the transcript "secret".
    const OperationCase cases[] = {
        {"blank transcript in a secure field",
         adjusted(typing("abc", 3, " \n\t \r\n"), [](auto& in) { in.isSecureField = true; }), EditOperation::skip},
        {"secure field with manual paste only",
         adjusted(typing("abc", 3, "secret"),
                  [](auto& in) {
                      // A secure field with manual-paste-only transport expects abortNoClipboard,
                      // not the manualPasteClipboard of the plain manual-paste row, so the
                      // secure-field rule wins.
                      in.isSecureField = true;
                      in.transport = TransportCapability::manualPasteOnly;
                  }),
         EditOperation::abortNoClipboard},
        {"unstable target focus", adjusted(typing("abc", 3, "hi"), [](auto& in) { in.targetFocusStable = false; }),
         EditOperation::abortNoClipboard},
        {"manual paste only",
         adjusted(typing("abc", 3, "hi"), [](auto& in) { in.transport = TransportCapability::manualPasteOnly; }),
         EditOperation::manualPasteClipboard},
        {"terminal with a selection",
         adjusted(typing("ls", 2, "hi", HostSurface::terminal), [&](auto& in) { in.selection = partial; }),
         EditOperation::insert},
        {"partial selection without text", adjusted(typing("abc", 1, "hi"), [&](auto& in) { in.selection = partial; }),
         EditOperation::replaceSelection},
        {"fresh probe, stable focus",
         adjusted(typing("a word", 2, "hi"), [&](auto& in) { in.selection = probed(ProbedSelectionFreshness::fresh); }),
         EditOperation::replaceSelection},
        {"stale probe",
         adjusted(typing("a word", 2, "hi"), [&](auto& in) { in.selection = probed(ProbedSelectionFreshness::stale); }),
         EditOperation::insert},
        {"probe taken while the focus moved",
         adjusted(typing("a word", 2, "hi"),
                  [&](auto& in) {
                      // A fresh probe alone gives replaceSelection (see the row above); clearing
                      // probeFocusStable must turn the result back into insert.
                      in.selection = probed(ProbedSelectionFreshness::fresh);
                      in.probeFocusStable = false;
                  }),
         EditOperation::insert},
        {"fresh probe in a Safari web input",
         adjusted(typing("a word", 2, "hi", HostSurface::safariWebTextInput),
                  [&](auto& in) { in.selection = probed(ProbedSelectionFreshness::fresh); }),
         EditOperation::insert},
        {"fresh probe in an unknown host",
         adjusted(typing("a word", 2, "hi", HostSurface::unknown),
                  [&](auto& in) { in.selection = probed(ProbedSelectionFreshness::fresh); }),
         EditOperation::insert},
        {"no selection", typing("abc", 3, "hi"), EditOperation::insert},
        {"whole value selected",
         adjusted(typing("abc", 0, "hi"), [](auto& in) { in.selection = SelectionEvidence::whole(); }),
         EditOperation::replaceWhole},
    };
    // Both entry points are checked so the operation inside the full plan cannot drift from what
    // planOperation returns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planOperation(c.input), c.expected);
        EXPECT_EQ(planInjection(c.input).operation, c.expected);
    }
}

// One row of the grammar table: a trace name, the input and the GrammarMode that planGrammarMode
// must return.
struct GrammarCase {
    const char* name;
    InjectionPlanningInput input;
    GrammarMode expected;
};

// The rows cover hosts that force raw, slash commands that only count in an empty or placeholder
// field or at a line start, and mentions. They also cover the fallbacks when no boundary is known:
// blindPreserve, except that a caret known to sit at 0 gives standalone. The unknown-host rows end
// on raw when the transcript reads as a shell command or code, even after a finished sentence.
TEST(InsertionPlanner, ChoosesTheGrammarFromHostFieldAndBoundary) {
    const GrammarCase cases[] = {
        {"code editor", typing("x", 1, "hello", HostSurface::codeEditor), GrammarMode::raw},
        {"terminal, even for a mention", typing("$ ", 2, "@anna", HostSurface::terminal), GrammarMode::raw},
        {"slash in an empty field", typing("", 0, "/help"), GrammarMode::slashCommand},
        {"slash in a placeholder-only field",
         adjusted(typing("Message", 0, "/help"), [](auto& in) { in.field = FieldEvidence::placeholder; }),
         GrammarMode::slashCommand},
        {"slash at the start of a new line", typing("first\n", 6, "/help"), GrammarMode::slashCommand},
        {"slash after a word mid-line", typing("see ", 4, "/help"), GrammarMode::continuation},
        {"mention", typing("Hi ", 3, "@anna"), GrammarMode::inlineMention},
        {"mention in an unknown host", typingBlind("@anna", HostSurface::unknown, FieldEvidence::unknown),
         GrammarMode::inlineMention},
        {"empty field", typing("", 0, "hello"), GrammarMode::standalone},
        {"no boundary, field with text", typingBlind("hello", HostSurface::nativeText, FieldEvidence::nonEmpty),
         GrammarMode::blindPreserve},
        {"no boundary, unknown field, no caret", typingBlind("hello", HostSurface::nativeText, FieldEvidence::unknown),
         GrammarMode::blindPreserve},
        {"no boundary, unknown field, caret after the start",
         adjusted(typingBlind("hello", HostSurface::nativeText, FieldEvidence::unknown),
                  [](auto& in) { in.cursor = CursorPresence::knownAt(4); }),
         GrammarMode::blindPreserve},
        {"no boundary, unknown field, caret at 0",
         adjusted(typingBlind("hello", HostSurface::nativeText, FieldEvidence::unknown),
                  [](auto& in) { in.cursor = CursorPresence::knownAt(0); }),
         GrammarMode::standalone},
        {"after a full stop", typing("Done. ", 6, "next"), GrammarMode::standalone},
        {"after a list marker", typing("- ", 2, "milk"), GrammarMode::standalone},
        {"after a word", typing("buy ", 4, "milk"), GrammarMode::continuation},
        {"after an opening bracket", typing("(", 1, "aside"), GrammarMode::continuation},
        {"unreadable line before a known caret", typing("~~", 2, "text"), GrammarMode::blindPreserve},
        {"web input, unknown field", typingBlind("hello", HostSurface::safariWebTextInput, FieldEvidence::unknown),
         GrammarMode::blindPreserve},
        {"web input, unknown line meaning", typing("~~", 2, "hello", HostSurface::safariWebTextInput),
         GrammarMode::blindPreserve},
        {"web input, empty field", typing("", 0, "hello", HostSurface::safariWebTextInput), GrammarMode::standalone},
        {"web input, after a word", typing("buy ", 4, "milk", HostSurface::safariWebTextInput),
         GrammarMode::continuation},
        {"unknown host, shell command", typing("run ", 4, "git status", HostSurface::unknown), GrammarMode::raw},
        {"unknown host, code after a sentence", typing("Done. ", 6, "Def main", HostSurface::unknown),
         GrammarMode::raw},
    };
    // Arguments to typing are the field value, the caret offset, the transcript and an optional
    // host, as the selecting lambda below names them; for example, "first\n" with caret 6 puts the
    // caret just after the line break.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planGrammarMode(c.input), c.expected);
    }
}

// The rows expect a leading command or keyword to match regardless of case (NPM, Def, FROM) and
// across leading spaces and mixed whitespace. A keyword alone or inside ordinary prose ("from",
// "from here on…") does not count, and neither does a command that is only the start of a longer
// word ("gitlab"). A tag needs no space after "<", and call or assignment shapes only count with
// the identifiers in these rows, so the Cyrillic and accented rows are false. Empty and
// whitespace-only text is never code-like.
TEST(InsertionPlanner, RecognisesCodeLinesAndShellCommands) {
    const struct {
        const char* text;
        bool codeLike;
    } cases[] = {
        {"git status", true},
        {"  Def main():", true},
        {"NPM install", true},
        {"from os import path", true},
        {"FROM  os\timport path", true},
        {"<div class", true},
        {"</p>", true},
        {"print(value)", true},
        {"print (value)", true},
        {"answer = 42", true},
        {"from", false},
        {"from here on we import nothing", false},
        {"gitlab is down", false},
        {"< div", false},
        {"Привет(мир)", false},
        {"café = 1", false},
        {"", false},
        {" \n ", false},
        {"Hello world", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isCodeLikeTranscript(c.text), c.codeLike);
    }
}

// One row of the whole-plan tests; it is compared by InjectionPlan equality, so every field,
// including both trailing flags, must match.
struct PlanCase {
    const char* name;
    InjectionPlanningInput input;
    InjectionPlan expected;
};

// Builds an InjectionPlan in aggregate order: operation, grammar, casing, terminator, then the
// leading and trailing separators. The keystroke and codex flags default to false and are only set
// by the clipboard-keystroke and blind-codex rows.
InjectionPlan expectedPlan(EditOperation operation, GrammarMode grammar, CasingPolicy casing,
                           TerminatorPolicy terminator, SeparatorPolicy leading, SeparatorPolicy trailing,
                           bool keystroke = false, bool codex = false) {
    return {operation, grammar, casing, terminator, leading, trailing, keystroke, codex};
}

using enum EditOperation;
using enum GrammarMode;
using enum CasingPolicy;
using enum TerminatorPolicy;
using enum SeparatorPolicy;

// Runs each row under its trace name and compares the complete plan from planInjection with the
// expected one.
void expectPlans(const std::vector<PlanCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planInjection(c.input), c.expected);
    }
}

TEST(InsertionPlanner, FitsSeparatorsCasingAndTerminatorsToTheSurroundingText) {
    expectPlans({
        {"between two words of a sentence", typing("helloworld", 5, "Big"),
         expectedPlan(insert, continuation, lowercaseFirst, stripSingle, space, space)},
        {"at the end of a sentence", typing("Hello.", 6, "how are you"),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, space, none)},
        {"after a space that follows a word", typing("buy ", 4, "Milk"),
         expectedPlan(insert, continuation, lowercaseFirst, keep, none, none)},
        {"in front of a comma", typing("hello, world", 5, "There."),
         expectedPlan(insert, continuation, lowercaseFirst, stripSingle, space, none)},
        {"in front of an opening bracket", typing("hello(world)", 5, "there"),
         expectedPlan(insert, continuation, lowercaseFirst, stripSingle, space, space)},
        {"after an opening bracket", typing("(", 1, "Aside"),
         expectedPlan(insert, continuation, lowercaseFirst, keep, none, none)},
        {"after a list marker", typing("- ", 2, "buy milk"),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"empty field", typing("", 0, "hello world"),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"after a CR LF line break", typing("Line one\r\n", 10, "next line"),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"Cyrillic word followed by a space", typing("Привет мир", 6, "Дорогой."),
         expectedPlan(insert, continuation, lowercaseFirst, stripSingle, space, none)},
        {"after an emoji with a skin tone", typing("Готово 👍🏽", 11, "Спасибо."),
         expectedPlan(insert, continuation, lowercaseFirst, keep, space, none)},
        {"after a letter with a combining mark", typing("cafe\u0301", 5, "Au lait."),
         expectedPlan(insert, continuation, lowercaseFirst, keep, space, none)},
        {"transcript already capitalised and terminated", typing("", 0, "Hello there."),
         expectedPlan(insert, standalone, capitalizeFirst, keep, none, none)},
        {"incomplete trailing signal keeps the open end",
         adjusted(typing("", 0, "and then"), [](auto& in) { in.transcript.trailingWasIncompleteSignal = true; }),
         expectedPlan(insert, standalone, capitalizeFirst, keep, none, none)},
        {"slash command in an empty field", typing("", 0, "/help"),
         expectedPlan(insert, slashCommand, preserve, keep, none, none)},
        {"mention after a space", typing("Hi ", 3, "@anna"),
         expectedPlan(insert, inlineMention, preserve, keep, none, none)},
        {"mention right after a word", typing("Hi", 2, "@anna"),
         expectedPlan(insert, inlineMention, preserve, keep, space, none)},
        {"terminal with a partial selection",
         adjusted(typing("ls -la", 2, "Hello.", HostSurface::terminal),
                  [](auto& in) { in.selection = SelectionEvidence::partial("-la", SelectionPostContext::unknown); }),
         expectedPlan(insert, raw, preserve, keep, none, none)},
        {"whole value selected in a continuation context",
         adjusted(typing("some words", 4, "new text"), [](auto& in) { in.selection = SelectionEvidence::whole(); }),
         expectedPlan(replaceWhole, standalone, capitalizeFirst, ensureSentence, none, none)},
    });
}

TEST(InsertionPlanner, ReplacesASelectionKeepingTheSpacingAndPunctuationOfTheReplacedWords) {
    // Builds a typing input, then overlays a partial selection with the given selected text
    // (nullopt when it is unknown) and post-context.
    const auto selecting = [](std::string value, std::int64_t caret, std::string transcript,
                              std::optional<std::string> selected, SelectionPostContext post) {
        auto input = typing(std::move(value), caret, std::move(transcript));
        input.selection = SelectionEvidence::partial(std::move(selected), post);
        return input;
    };
    // When the replaced text begins with a space (" brown fox.") the plan asks for a leading space
    // and keeps the terminator, because the selection ended a sentence; a selection ending in a
    // space ("quick ") asks for a trailing one. Capitalised words after a bracket, and unknown
    // selected text, expect preserve instead of lowercaseFirst. A selection at caret 0 expects
    // standalone with capitalizeFirst, and one ending in "?" also keeps the transcript's
    // terminator.
    expectPlans({
        {"a few lower-case words mid-sentence",
         selecting("The quick brown fox", 4, "Slow red.", "quick brown", SelectionPostContext::sameLineContentAfter),
         expectedPlan(replaceSelection, continuation, lowercaseFirst, stripSingle, none, none)},
        {"the end of a sentence with its space before",
         selecting("The brown fox.", 3, "Red cat.", " brown fox.", SelectionPostContext::eofOrNewlineAfter),
         expectedPlan(replaceSelection, continuation, lowercaseFirst, keep, space, none)},
        {"words followed by a space",
         selecting("Pick quick ones", 5, "fast", "quick ", SelectionPostContext::sameLineContentAfter),
         expectedPlan(replaceSelection, continuation, lowercaseFirst, stripSingle, none, space)},
        {"the start of a line",
         selecting("Hello there", 0, "good morning", "Hello", SelectionPostContext::sameLineContentAfter),
         expectedPlan(replaceSelection, standalone, capitalizeFirst, stripSingle, none, none)},
        {"many words",
         selecting("We went to the big old market today", 3, "Drove far away to the big city",
                   "went to the big old market", SelectionPostContext::sameLineContentAfter),
         expectedPlan(replaceSelection, continuation, lowercaseFirst, stripSingle, none, none)},
        {"capitalised words after an opening bracket",
         selecting("(Hello World)", 1, "Big Deal", "Hello World", SelectionPostContext::sameLineContentAfter),
         expectedPlan(replaceSelection, continuation, preserve, stripSingle, none, none)},
        {"unknown selected text right after a word",
         selecting("The quick fox", 9, "brown", std::nullopt, SelectionPostContext::unknown),
         expectedPlan(replaceSelection, continuation, preserve, stripSingle, none, none)},
        {"selected text ending in a question mark",
         selecting("Is it done? Yes", 0, "Really", "Is it done?", SelectionPostContext::sameLineContentAfter),
         expectedPlan(replaceSelection, standalone, capitalizeFirst, keep, none, none)},
    });
}

// Only the 40-unit native line, followed by a terminated transcript of several words, becomes a
// new sentence (standalone, capitalised, ensureSentence, leading space). A 31-unit line, a single
// word, a missing period or a nativeChatComposer host each keep the continuation.
TEST(InsertionPlanner, StartsANewSentenceAtTheEndOfALongNativeLine) {
    const std::string longLine(40, 'a');
    const std::string shortLine(31, 'a');
    expectPlans({
        {"40-unit line", typing(longLine, 40, "Good morning."),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, space, none)},
        {"31-unit line", typing(shortLine, 31, "Good morning."),
         expectedPlan(insert, continuation, lowercaseFirst, keep, space, none)},
        {"one word only", typing(longLine, 40, "Morning."),
         expectedPlan(insert, continuation, lowercaseFirst, keep, space, none)},
        {"not terminated", typing(longLine, 40, "Good morning"),
         expectedPlan(insert, continuation, lowercaseFirst, keep, space, none)},
        {"chat composer", typing(longLine, 40, "Good morning.", HostSurface::nativeChatComposer),
         expectedPlan(insert, continuation, lowercaseFirst, keep, space, none)},
    });
}

// typingBlind gives no known boundary, so these rows vary only session.recentInjectionShape.
// Without a previous delivery the text stays blindPreserve, after a fragment it gets a leading
// space, and after a completed sentence it starts a standalone sentence with a leading space only
// when that sentence had no trailing separator. The last row shows that a nativeText field with
// the same shape stays blindPreserve.
TEST(InsertionPlanner, ShapesBlindDeliveriesByHowThePreviousDeliveryEnded) {
    const auto chatWithText = [](RecentInjectionShape shape) {
        auto input = typingBlind("thanks", HostSurface::electronChatComposer, FieldEvidence::nonEmpty);
        input.session.recentInjectionShape = shape;
        return input;
    };
    expectPlans({
        {"no previous delivery", chatWithText(RecentInjectionShape::none),
         expectedPlan(insert, blindPreserve, preserve, keep, none, none)},
        {"after a fragment", chatWithText(RecentInjectionShape::continuationFragment),
         expectedPlan(insert, blindPreserve, preserve, keep, space, none)},
        {"after a sentence with its space", chatWithText(RecentInjectionShape::completedSentenceWithTrailingSeparator),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"after a sentence without a space",
         chatWithText(RecentInjectionShape::completedSentenceWithoutTrailingSeparator),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, space, none)},
        {"native field with text is left alone",
         adjusted(typingBlind("thanks", HostSurface::nativeText, FieldEvidence::nonEmpty),
                  [](auto& in) {
                      in.session.recentInjectionShape = RecentInjectionShape::completedSentenceWithoutTrailingSeparator;
                  }),
         expectedPlan(insert, blindPreserve, preserve, keep, none, none)},
    });
}

// Each row targets an empty nativeChatComposer with the bundle identifier set below, and only one
// sentence ending in a period or in no terminator gets stripFinalPeriod. Two sentences, "?", "!",
// an ellipsis, a greeting-only style (applied or not), another bundle identifier, or a composer
// that holds text all keep the terminator. A transcript with a line break falls back to
// ensureSentence.
TEST(InsertionPlanner, SendsASingleSentenceToAnEmptyTelegramComposerWithoutItsPeriod) {
    const auto telegram = [](std::string transcript) {
        auto input = typing("", 0, std::move(transcript), HostSurface::nativeChatComposer);
        input.targetBundleIdentifier = "ru.keepcoder.Telegram";
        return input;
    };
    auto greeting = telegram("Hello there.");
    greeting.transcript.textStyle.greetingOnly = true;
    // A copy of greeting, so the two greeting rows differ only in textStyle.applied.
    auto styledGreeting = greeting;
    styledGreeting.transcript.textStyle.applied = true;
    auto otherMessenger = telegram("See you tomorrow.");
    otherMessenger.targetBundleIdentifier = "com.apple.MobileSMS";
    auto composerWithText = telegram("See you tomorrow.");
    // Same transcript as the single-sentence row, but the field is marked nonEmpty, so only the
    // empty-composer condition changes.
    composerWithText.field = FieldEvidence::nonEmpty;

    const auto single = expectedPlan(insert, standalone, capitalizeFirst, stripFinalPeriod, none, none);
    const auto kept = expectedPlan(insert, standalone, capitalizeFirst, keep, none, none);
    expectPlans({
        {"one sentence", telegram("See you tomorrow."), single},
        {"one sentence without a period", telegram("see you"), single},
        {"Cyrillic sentence", telegram("Увидимся завтра."), single},
        {"two sentences", telegram("See you. Bye."), kept},
        {"a question", telegram("Are you there?"), kept},
        {"an exclamation", telegram("Great!"), kept},
        {"an ellipsis", telegram("Well…"), kept},
        {"two lines", telegram("Hi\nthere"),
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"greeting only", greeting, kept},
        {"greeting only, style applied", styledGreeting, kept},
        {"another messenger", otherMessenger, kept},
        {"composer that already holds text", composerWithText, kept},
    });
}

// Each input is a blind delivery into an electronChatComposer with the codex bundle identifier,
// unstable focus (hence abortNoClipboard) and a trailing horizontal separator that arrived with
// the transcript. A trailing space is only synthesized for a finished sentence, including one
// closed by a bracket or by guillemets, or for a question. Three periods alone, no terminator, a
// slash command, a mention, a missing separator, or another bundle identifier leave trailing none
// and the codex flag unset.
TEST(InsertionPlanner, GivesABlindCodexPasteItsTrailingSpaceBack) {
    const auto codex = [](std::string transcript) {
        auto input = typingBlind(std::move(transcript), HostSurface::electronChatComposer, FieldEvidence::nonEmpty);
        input.targetBundleIdentifier = "com.openai.codex";
        input.targetFocusStable = false;
        input.transcript.hadTrailingHorizontalSeparator = true;
        return input;
    };
    // Sets the codex flag with a trailing space, while the keystroke flag stays false for inputs
    // left as the helper builds them; the typedSpace row turns
    // codexBlindPayloadTrailingSpaceEnabled off and expects the keystroke instead.
    const auto synthesized = expectedPlan(abortNoClipboard, blindPreserve, preserve, keep, none, space, false, true);
    const auto untouched = expectedPlan(abortNoClipboard, blindPreserve, preserve, keep, none, none);
    auto noSeparator = codex("Run the tests.");
    // Clearing the separator flag that the helper sets shows that the synthesized space depends on
    // a separator having arrived with the transcript.
    noSeparator.transcript.hadTrailingHorizontalSeparator = false;
    auto typedSpace = codex("Run the tests.");
    typedSpace.codexBlindPayloadTrailingSpaceEnabled = false;
    auto otherApp = codex("Run the tests.");
    otherApp.targetBundleIdentifier = "com.openai.chat";
    expectPlans({
        {"finished sentence", codex("Run the tests."), synthesized},
        {"sentence in brackets", codex("(Run the tests.)"), synthesized},
        {"sentence in guillemets", codex("«Готово!»"), synthesized},
        {"question", codex("Done?"), synthesized},
        {"keystroke when the payload may not carry it", typedSpace,
         expectedPlan(abortNoClipboard, blindPreserve, preserve, keep, none, space, true, true)},
        {"three periods alone", codex("..."), untouched},
        {"no terminator", codex("Run the tests"), untouched},
        {"slash command", codex("/compact now."), untouched},
        {"mention", codex("@file main.cpp."),
         expectedPlan(abortNoClipboard, inlineMention, preserve, keep, none, none)},
        {"no trailing separator arrived", noSeparator, untouched},
        {"another application", otherApp, untouched},
    });
}

// Only the clipboardOnly transport into a composer that holds text expects the trailing space as a
// keystroke; on the same input, axWriteSupported does not, and neither does a placeholder-only
// field.
TEST(InsertionPlanner, TypesTheTrailingSpaceOfAClipboardPasteIntoAChatComposerWithText) {
    auto intoText = typing("helloworld", 5, "big", HostSurface::electronChatComposer);
    intoText.transport = TransportCapability::clipboardOnly;
    // A copy that differs from intoText only in transport, so the keystroke result can be tied to
    // the transport alone.
    auto writable = intoText;
    writable.transport = TransportCapability::axWriteSupported;
    auto placeholder = typing("Message #general", 0, "hello", HostSurface::electronChatComposer);
    placeholder.field = FieldEvidence::placeholder;
    placeholder.transport = TransportCapability::clipboardOnly;

    EXPECT_TRUE(planInjection(intoText).deliverTrailingAsKeystroke);
    EXPECT_FALSE(planInjection(writable).deliverTrailingAsKeystroke);
    EXPECT_FALSE(planInjection(placeholder).deliverTrailingAsKeystroke);
}

// In an electronChatComposer the plan adds no separator next to a space the composer already has.
// Both separators are none before the final space of "hello " and after a list marker followed by
// spaces. A conflicted boundary with a trailing separator in the transcript gives continuation
// with preserved casing, a kept terminator and only a trailing space.
TEST(InsertionPlanner, LeavesSeparatorsToTheChatComposersOwnSpacing) {
    auto trailingSpace = typing("hello ", 5, "there", HostSurface::electronChatComposer);
    // A list marker whose left character could not be classified, followed by the composer's space.
    auto listItem = typing("-  x", 2, "milk", HostSurface::electronChatComposer);
    listItem.boundary.immediateLeft = ImmediateLeft::unknown;
    auto conflicted = typing("helloworld", 5, "Big.", HostSurface::electronChatComposer);
    conflicted.boundaryConfidence = BoundaryResolutionConfidence::conflicted;
    conflicted.transcript.hadTrailingHorizontalSeparator = true;
    expectPlans({
        {"caret before the composer's last space", trailingSpace,
         expectedPlan(insert, continuation, lowercaseFirst, keep, none, none)},
        {"list marker before a space", listItem,
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"conflicted boundary", conflicted, expectedPlan(insert, continuation, preserve, keep, none, space)},
    });
}

// An applied lowercase style expects preserve, so the planner does not capitalise again; with
// applied cleared, the same flags give capitalizeFirst. A greeting-only style keeps the terminator
// instead of ensuring one.
TEST(InsertionPlanner, LeavesTheBackendsTextStyleAlone) {
    auto lowercase = typing("", 0, "hello there");
    lowercase.transcript.textStyle = {.applied = true, .lowercase = true, .greetingOnly = false};
    auto notApplied = lowercase;
    notApplied.transcript.textStyle.applied = false;
    auto greeting = typing("", 0, "hello there");
    greeting.transcript.textStyle = {.applied = true, .lowercase = false, .greetingOnly = true};
    expectPlans({
        {"lower-case style", lowercase, expectedPlan(insert, standalone, preserve, ensureSentence, none, none)},
        {"style not applied", notApplied,
         expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, none, none)},
        {"greeting only", greeting, expectedPlan(insert, standalone, capitalizeFirst, keep, none, none)},
    });
}

TEST(InsertionPlanner, UsesAListMarkerReadFromAWindowAsASentenceStartWithASpace) {
    auto input = typing("- ", 2, "milk");
    // Same unknown left side as the chat-composer list row, but typing here has no host argument,
    // and after "- " the plan asks for a leading space, whereas that composer row expects none.
    input.boundary.immediateLeft = ImmediateLeft::unknown;
    EXPECT_EQ(planInjection(input), expectedPlan(insert, standalone, capitalizeFirst, ensureSentence, space, none));
}

} // namespace
} // namespace orvane
