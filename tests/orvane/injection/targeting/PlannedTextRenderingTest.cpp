/*
 * Tests the renderer that shapes a dictated transcript according to an InjectionPlan. It covers
 * the casing of the first letter, the terminator policy on the last visible character, separators
 * around the trimmed text, and the protected-term check that casing relies on. Small builders make
 * insert plans with chosen policies. The final test runs planInjection on inputs from
 * PlanningTestSupport.h and renders the result, so it checks planner and renderer together. Many
 * cases use characters that span several code units (Cyrillic, combining marks, emoji with skin
 * tones, digraphs), pinning down that each operation acts on whole user-perceived characters.
 */
#include "orvane/injection/targeting/PlannedTextRendering.h"

#include "orvane/injection/targeting/InsertionPlanner.h"

#include "PlanningTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Every shaping policy of an insert plan is given explicitly; the remaining plan fields keep their
// defaults.
InjectionPlan shaping(GrammarMode grammar, CasingPolicy casing, TerminatorPolicy terminator, SeparatorPolicy leading,
                      SeparatorPolicy trailing) {
    InjectionPlan plan;
    plan.operation = EditOperation::insert;
    plan.grammar = grammar;
    plan.casing = casing;
    plan.terminator = terminator;
    plan.leading = leading;
    plan.trailing = trailing;
    return plan;
}

// Casing is preserve and the terminator is keep, so the outputs show separator handling and
// nothing else.
InjectionPlan spaced(SeparatorPolicy leading, SeparatorPolicy trailing, GrammarMode grammar = GrammarMode::standalone) {
    return shaping(grammar, CasingPolicy::preserve, TerminatorPolicy::keep, leading, trailing);
}

constexpr auto kNone = SeparatorPolicy::none;
constexpr auto kSpace = SeparatorPolicy::space;

// Rows that pin the rules. A protected term followed by a letter ("GitHubs", "Slackers") no longer
// matches and is lowercased. An all-capital initialism stays as it is. Leading blanks are skipped.
// "E" with a combining acute is lowered as one character with its mark kept. A leading digit stops
// any change. The titlecase digraph lowers to its single lower-case form.
TEST(PlannedTextRendering, LowercasesTheFirstLetterUnlessItStartsAnInitialismOrAProtectedTerm) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Hello there", "hello there"},
        {"GitHub is down", "GitHub is down"},
        {"GitHub, again", "GitHub, again"},
        {"GitHubs everywhere", "gitHubs everywhere"},
        {"Claude Code helps", "Claude Code helps"},
        {"Slack", "Slack"},
        {"Slackers", "slackers"},
        {"NASA said", "NASA said"},
        {"A cat", "a cat"},
        {"  Hello", "  hello"},
        {"Привет, мир", "привет, мир"},
        {"Éclair", "éclair"},
        {"E\u0301clair", "e\u0301clair"},
        {"1st place", "1st place"},
        {"already lower", "already lower"},
        {"Ǆemal", "ǆemal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applyCasing(c.text, CasingPolicy::lowercaseFirst), c.expected);
    }
}

// Rows that pin the rules. ß maps to its full upper-case form "SS", so one character becomes two.
// Leading blanks are skipped. An opening bracket or a digit as the first visible character leaves
// the text unchanged. A combining mark stays attached after capitalising. Empty text stays empty.
TEST(PlannedTextRendering, CapitalisesTheFirstLetterWithItsFullUpperCaseForm) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"hello", "Hello"},
        {"  hello", "  Hello"},
        {"привет", "Привет"},
        {"ßtraße", "SStraße"},
        {"e\u0301t\u00E9", "E\u0301t\u00E9"},
        {"éclair", "Éclair"},
        {"(hello)", "(hello)"},
        {"42 apples", "42 apples"},
        {"Hello", "Hello"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applyCasing(c.text, CasingPolicy::capitalizeFirst), c.expected);
    }
    // With preserve the text comes back unchanged.
    EXPECT_EQ(applyCasing("hello", CasingPolicy::preserve), "hello");
}

// Rows that pin the rules. stripSingle removes one trailing ".", "!" or "?" but keeps runs such as
// ".." and "...", keeps an ellipsis, and keeps the blanks after the removed mark. stripFinalPeriod
// removes only a period. ensureSentence inserts "." before trailing blanks or a line break, but
// adds nothing after a closing bracket, an ellipsis, an emoji or an existing period. It also adds
// nothing to text that is all blank.
TEST(PlannedTextRendering, AppliesTheTerminatorPolicyToTheLastVisibleCharacter) {
    const struct {
        const char* text;
        TerminatorPolicy policy;
        const char* expected;
    } cases[] = {
        {"Done?", TerminatorPolicy::stripSingle, "Done"},
        {"Done!", TerminatorPolicy::stripSingle, "Done"},
        {"Done.", TerminatorPolicy::stripSingle, "Done"},
        {"Done.  ", TerminatorPolicy::stripSingle, "Done  "},
        {"Wait..", TerminatorPolicy::stripSingle, "Wait.."},
        {"Wait...", TerminatorPolicy::stripSingle, "Wait..."},
        {"Wait…", TerminatorPolicy::stripSingle, "Wait…"},
        {"Done", TerminatorPolicy::stripSingle, "Done"},
        {"Done.", TerminatorPolicy::stripFinalPeriod, "Done"},
        {"Done?", TerminatorPolicy::stripFinalPeriod, "Done?"},
        {"Done...", TerminatorPolicy::stripFinalPeriod, "Done..."},
        {"Room 42  ", TerminatorPolicy::ensureSentence, "Room 42.  "},
        {"Привет\n", TerminatorPolicy::ensureSentence, "Привет.\n"},
        {"(see above)", TerminatorPolicy::ensureSentence, "(see above)"},
        {"Wow…", TerminatorPolicy::ensureSentence, "Wow…"},
        {"Great 👍🏽", TerminatorPolicy::ensureSentence, "Great 👍🏽"},
        {"Done.", TerminatorPolicy::ensureSentence, "Done."},
        {"Done.", TerminatorPolicy::keep, "Done."},
        {"   ", TerminatorPolicy::ensureSentence, "   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applyTerminatorPolicy(c.text, c.policy), c.expected);
    }
}

// Rows that pin the rules. Blank or empty input renders as "" whatever the plan. With separators,
// leading blanks are trimmed but a leading line break survives. Raw mode keeps its blank and still
// prepends the space ("  hello"). Trailing blanks collapse into one space, and a trailing line
// break gets the space after it. With no trailing separator, trailing blanks stay. When
// stripSingle empties ".", a leading space is still emitted but a trailing one is not.
TEST(PlannedTextRendering, AddsSeparatorsAroundTheTrimmedText) {
    const struct {
        const char* name;
        const char* transcript;
        InjectionPlan plan;
        const char* expected;
    } cases[] = {
        {"blank transcript", " \n\t ", spaced(kSpace, kSpace), ""},
        {"empty transcript", "", spaced(kSpace, kNone), ""},
        {"leading blank trimmed", "  hello", spaced(kSpace, kNone), " hello"},
        {"raw keeps its leading blank", " hello", spaced(kSpace, kNone, GrammarMode::raw), "  hello"},
        {"raw without separators", "  ls -la  ", spaced(kNone, kNone, GrammarMode::raw), "  ls -la  "},
        {"leading line break stays", "  \nhello", spaced(kSpace, kNone), "\nhello"},
        {"trailing blanks become one space", "hello \t", spaced(kNone, kSpace), "hello "},
        {"trailing line break gets the space after it", "hello\n", spaced(kNone, kSpace), "hello\n "},
        {"no trailing separator keeps trailing blanks", "hello  ", spaced(kNone, kNone), "hello  "},
        {"both", "hello", spaced(kSpace, kSpace), " hello "},
        {"full stop emptied, leading space", ".",
         shaping(GrammarMode::standalone, CasingPolicy::preserve, TerminatorPolicy::stripSingle, kSpace, kNone), " "},
        {"full stop emptied, trailing space", ".",
         shaping(GrammarMode::standalone, CasingPolicy::preserve, TerminatorPolicy::stripSingle, kNone, kSpace), ""},
        {"continuation mid-sentence", "Big.",
         shaping(GrammarMode::continuation, CasingPolicy::lowercaseFirst, TerminatorPolicy::stripSingle, kSpace,
                 kSpace),
         " big "},
        {"new sentence", "  how are you",
         shaping(GrammarMode::standalone, CasingPolicy::capitalizeFirst, TerminatorPolicy::ensureSentence, kSpace,
                 kNone),
         " How are you."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderPlannedText(c.transcript, c.plan), c.expected);
    }
}

// Matching is case-sensitive and must end on a character boundary followed by a non-letter. A
// trailing combining mark changes the last character, so that case fails. A term may hold a space
// and a digit ("Nova 3"). A space and emoji after the term still match.
TEST(PlannedTextRendering, ProtectedTermsMatchWholeCharactersFollowedByANonLetter) {
    EXPECT_TRUE(startsWithProtectedTerm("GitHub", 0));
    EXPECT_TRUE(startsWithProtectedTerm("see GitHub.", 4));
    EXPECT_TRUE(startsWithProtectedTerm("Nova 3 is out", 0));
    EXPECT_FALSE(startsWithProtectedTerm("Github", 0));
    EXPECT_FALSE(startsWithProtectedTerm("GitHubber", 0));
    EXPECT_FALSE(startsWithProtectedTerm("Slack\u0301", 0)); // the k carries a mark: another character
    EXPECT_TRUE(startsWithProtectedTerm("Slack 👍", 0));
}

// Surrounding text and caret in, payload out: the planner and the renderer together.
TEST(PlannedTextRendering, ShapesTheTranscriptToTheTextAroundTheCaret) {
    using planning_test::typing;
    // Traced rows. After "Hello." (caret 6) a new sentence gets a space, a capital and a period.
    // Between "hello" and "world" it gets spaces on both sides, lower case and no terminator.
    // After "buy " no separator is added, because a space is already to the left. Before a comma
    // the period is dropped. For the emoji row, "Готово" is 6 units, the space 1 and the emoji
    // with its skin tone 4, so caret 11 is the end of the value.
    const struct {
        const char* name;
        InjectionPlanningInput input;
        const char* expected;
    } cases[] = {
        {"empty field", typing("", 0, "hello world"), "Hello world."},
        {"after a sentence", typing("Hello.", 6, "how are you"), " How are you."},
        {"between two words", typing("helloworld", 5, "Big."), " big "},
        {"after a word and a space", typing("buy ", 4, "Milk"), "milk"},
        {"in front of a comma", typing("hello, world", 5, "There."), " there"},
        {"Cyrillic, before a space", typing("Привет мир", 6, "Дорогой."), " дорогой"},
        {"after an emoji with a skin tone", typing("Готово 👍🏽", 11, "Спасибо."), " спасибо."},
        {"after a combining mark", typing("cafe\u0301", 5, "Au lait."), " au lait."},
        {"after a CR LF line break", typing("Line one\r\n", 10, "next line"), "Next line."},
        {"after a list marker", typing("- ", 2, "buy milk"), "Buy milk."},
        {"protected term mid-sentence", typing("use ", 4, "GitHub today."), "GitHub today."},
        {"code line in an unknown host", typing("Done. ", 6, "git status", HostSurface::unknown), "git status"},
        {"terminal", typing("$ ", 2, "  echo hi  ", HostSurface::terminal), "  echo hi  "},
        {"slash command", typing("", 0, "/help"), "/help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderPlannedText(c.input.transcript.text, planInjection(c.input)), c.expected);
    }

    // In the messenger composer the final full stop is dropped, even in an empty field.
    auto telegram = typing("", 0, "See you tomorrow.", HostSurface::nativeChatComposer);
    telegram.targetBundleIdentifier = "ru.keepcoder.Telegram";
    EXPECT_EQ(renderPlannedText(telegram.transcript.text, planInjection(telegram)), "See you tomorrow");

    // Replacing "quick brown" with content after it on the same line: the replacement is
    // lowercased, its full stop is stripped, and no separators are added.
    auto selection = typing("The quick brown fox", 4, "Slow red.");
    selection.selection = SelectionEvidence::partial("quick brown", SelectionPostContext::sameLineContentAfter);
    EXPECT_EQ(renderPlannedText(selection.transcript.text, planInjection(selection)), "slow red");
}

} // namespace
} // namespace orvane
