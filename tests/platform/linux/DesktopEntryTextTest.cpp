/*
 * Tests the static helpers that write and read desktop-entry text. These cover quoting a path for
 * Exec and taking the program back out of an Exec value, escaping and unescaping string values,
 * and reading the main group and boolean values. One loop chains execArgument, unescapeString and
 * execProgram to show a written path reads back unchanged.
 */
#include "platform/linux/desktop/DesktopEntryText.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

struct ExecArgumentCase {
    const char* argument;
    // Values are expected with both layers applied: quoting for Exec and the string escape on top.
    const char* expected; // the value after "Exec=" as it stands in the file
};

TEST(DesktopEntryText, ExecArgumentsAreQuotedWhereNeededWithFieldCodesAndEscapesDoubled) {
    // Plain paths and non-ASCII UTF-8 stay bare, spaces or shell operators force double quotes, a
    // single quote inside double quotes needs nothing, and every '%' is doubled.
    const ExecArgumentCase cases[] = {
        {"/usr/bin/orvane", "/usr/bin/orvane"},
        {"/opt/My Apps/orvane", R"("/opt/My Apps/orvane")"},
        {"/opt/100%/orvane", "/opt/100%%/orvane"},
        {"/opt/50% off/orvane", R"("/opt/50%% off/orvane")"},
        // Inside quotes '$', '`', '"' and '\' take a backslash, which the string escape then doubles.
        {"/opt/$HOME/orvane", R"("/opt/\\$HOME/orvane")"},
        {"/opt/a\"b/orvane", R"("/opt/a\\"b/orvane")"},
        {"/opt/a`b`/orvane", R"("/opt/a\\`b\\`/orvane")"},
        {"/opt/back\\slash/orvane", R"("/opt/back\\\\slash/orvane")"},
        {"/opt/it's/orvane", R"("/opt/it's/orvane")"},
        {"/opt/Программы/orvane", "/opt/Программы/orvane"},
        {"/opt/a;b|c&d/orvane", R"("/opt/a;b|c&d/orvane")"},
    };
    for (const auto& c : cases) {
        const auto exec = DesktopEntryText::execArgument(c.argument);
        ASSERT_TRUE(exec) << c.argument;
        EXPECT_EQ(*exec, c.expected) << c.argument;
    }
}

TEST(DesktopEntryText, ArgumentsNoLauncherReadsBackAreRefused) {
    // Control characters and byte sequences that are not acceptable UTF-8 text are all refused,
    // since a launcher could not read them back.
    for (const std::string& argument :
         {std::string("/opt/new\nline"), std::string("/opt/tab\there"), std::string("/opt/\x7f"),
          std::string("/opt/\xff\xfe"), std::string("/opt/\xc3"), std::string("/opt/\xc2\x85"),
          std::string("/opt/\xed\xa0\x80")})
        EXPECT_FALSE(DesktopEntryText::execArgument(argument)) << argument;
}

TEST(DesktopEntryText, TheProgramOfAnExecValueIsItsFirstArgumentUnquoted) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"/usr/bin/orvane --quiet %u", "/usr/bin/orvane"},
        {"  sh", "sh"},
        {R"("/opt/My Apps/orvane" %f)", "/opt/My Apps/orvane"},
        {R"("/opt/a\"b\$c\`d\\e\x/orvane")", R"(/opt/a"b$c`d\e\x/orvane)"},
        {R"('/opt/it"s/orvane' x)", R"(/opt/it"s/orvane)"},
        {R"(/opt/My\ Apps/orvane)", "/opt/My Apps/orvane"},
        {R"(/opt/"My Apps"/orvane)", "/opt/My Apps/orvane"},
        {"/opt/100%%/orvane", "/opt/100%%/orvane"}, // field codes are not expanded yet
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"("/opt/unclosed)", std::nullopt},
        {"'/opt/unclosed", std::nullopt},
        {R"(/opt/trailing\)", std::nullopt},
    };
    for (const auto& [exec, program] : cases)
        EXPECT_EQ(DesktopEntryText::execProgram(exec), program) << exec;
    // What execArgument writes reads back as the same program.
    for (const std::string_view path : {"/opt/My Apps/orvane", "/opt/a\"b`c$d\\e/orvane", "/opt/it's/orvane"}) {
        const auto written = DesktopEntryText::execArgument(path);
        ASSERT_TRUE(written);
        // execArgument's output is file text, so unescapeString first undoes the string escape; a
        // trailing argument is appended to show only the first argument is taken.
        EXPECT_EQ(DesktopEntryText::execProgram(DesktopEntryText::unescapeString(*written) + " --quiet"), path);
    }
}

TEST(DesktopEntryText, StringValuesEscapeAndUnescapeToTheSameText) {
    // The escaped form must carry no raw newline and no leading space, and a trailing backslash
    // must survive the round trip.
    for (const std::string value : {"plain", " leading space", "back\\slash", "two\nlines\tand\r", "trailing\\"}) {
        const auto escaped = DesktopEntryText::escapeString(value);
        EXPECT_EQ(escaped.find('\n'), std::string::npos) << value;
        EXPECT_NE(escaped.front(), ' ') << value;
        EXPECT_EQ(DesktopEntryText::unescapeString(escaped), value) << escaped;
    }
    // An unknown escape such as \q is kept as written.
    EXPECT_EQ(DesktopEntryText::unescapeString(R"(a\qb)"), R"(a\qb)");
}

TEST(DesktopEntryText, TheMainGroupIsReadWithoutLocalizedKeysCommentsOrOtherGroups) {
    const auto keys = DesktopEntryText::mainGroup("# a comment\n"
                                                  "[Desktop Entry]\n"
                                                  "Name = Orvane \n"
                                                  "Name[ru]=Орвейн\n"
                                                  "Exec=\"/opt/My Apps/orvane\"\r\n"
                                                  "Hidden=false\n"
                                                  "Comment=line\\none\n"
                                                  "Hidden=true\n"
                                                  "not a key\n"
                                                  "[Desktop Action quit]\n"
                                                  "Name=Quit\n"
                                                  "Hidden=false\n");
    ASSERT_TRUE(keys);
    // Blanks around '=' and around the value are trimmed and a "\r\n" ending is accepted. The
    // localized Name[ru] is dropped, the later Hidden overrides the earlier one, and "\n" is
    // unescaped. A line without '=' and every later group are ignored.
    EXPECT_EQ(
        *keys,
        (std::map<std::string, std::string>{
            {"Name", "Orvane"}, {"Exec", "\"/opt/My Apps/orvane\""}, {"Hidden", "true"}, {"Comment", "line\none"}}));
    // Text without a [Desktop Entry] group, including empty text, gives nullopt.
    EXPECT_FALSE(DesktopEntryText::mainGroup("[Other]\nName=x\n"));
    EXPECT_FALSE(DesktopEntryText::mainGroup(""));
}

TEST(DesktopEntryText, OnlyTrueAndFalseAreBooleans) {
    EXPECT_EQ(DesktopEntryText::booleanValue("true"), true);
    EXPECT_EQ(DesktopEntryText::booleanValue("false"), false);
    // Matching is case-sensitive and untrimmed, so capitalised, numeric, "yes", empty and padded
    // values are not booleans.
    for (const char* other : {"True", "1", "yes", "", "false "})
        EXPECT_EQ(DesktopEntryText::booleanValue(other), std::nullopt) << other;
}

} // namespace
} // namespace orvane::platform::linux_host
