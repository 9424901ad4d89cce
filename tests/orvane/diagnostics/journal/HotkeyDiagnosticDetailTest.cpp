/*
 * Checks that every hotkey diagnostic detail code parses back from its snake_case raw value, and
 * that only the exact raw text parses.
 */
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane {
namespace {

TEST(HotkeyDiagnosticDetail, EveryCodeReadsBackFromItsRawValueAndNothingElseDoes) {
    std::set<std::string_view> raws;
    for (const auto detail : allHotkeyDiagnosticDetails()) {
        EXPECT_EQ(hotkeyDiagnosticDetailFromRaw(rawValue(detail)), detail) << rawValue(detail);
        raws.insert(rawValue(detail));
    }
    // Because raws is a set, reaching 31 also shows that the raw values are distinct.
    EXPECT_EQ(raws.size(), 31u);
    EXPECT_EQ(hotkeyDiagnosticDetailFromRaw("transcription_http_other"),
              HotkeyDiagnosticDetail::transcriptionHTTPOther);
    EXPECT_EQ(rawValue(HotkeyDiagnosticDetail::transcriptionHTTPAuthentication), "transcription_http_authentication");
    // There is no case folding, trimming or prefix matching: the upper-case, empty, trailing-space
    // and unknown inputs all give nullopt.
    for (const char* other : {"TRANSCRIPTION_HTTP_OTHER", "", "transcription_http_other ", "microphone"}) {
        EXPECT_EQ(hotkeyDiagnosticDetailFromRaw(other), std::nullopt) << other;
    }
}

} // namespace
} // namespace orvane
