/*
 * Tests how a transcription response becomes the text typed into the target. It covers trimming,
 * the closing full stop and space, the user's lowercase preference, and the cases where server
 * styling or insertion formatting take over. compose returns both the text to deliver and the
 * trimmed text without those additions.
 */
#include "orvane/session/rules/TranscriptDeliveryText.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// One compose case: the response text, server style, trailing-incomplete signal and lowercase
// preference, with the expected delivered and trimmed text.
struct DeliveryTextCase {
    std::string name;
    std::string text;
    DictationTextStylePresentation style;
    bool trailingIncomplete;
    bool lowercasePreference;
    std::string expectedDelivery;
    std::string expectedTrimmed;
};

// The style initializers are positional. In these rows a true first field leaves the capitals
// alone despite the lowercase preference, and a true third field marks greeting-only text,
// delivered with no full stop. Lowercase changes only the delivered text, not trimmedText, and
// blank input yields empty strings for both.
const DeliveryTextCase kDeliveryTextCases[] = {
    {"plain text is terminated", "  Привет мир \n", {}, false, false, "Привет мир. ", "Привет мир"},
    {"the user's lower case applies when the server did not style",
     "Привет Мир",
     {},
     false,
     true,
     "привет мир. ",
     "Привет Мир"},
    {"a trailing-off speaker gets no full stop", "и потом", {}, true, false, "и потом ", "и потом"},
    {"a server-styled text is only terminated",
     "Привет Мир",
     {true, false, false},
     false,
     true,
     "Привет Мир. ",
     "Привет Мир"},
    {"a greeting only is typed as it is with a space",
     " Привет ",
     {true, false, true},
     false,
     false,
     "Привет ",
     "Привет"},
    {"an empty greeting-only answer types nothing", "  ", {true, false, true}, false, false, "", ""},
    {"blank text types nothing", " \n ", {}, false, false, "", ""},
};

} // namespace

TEST(TranscriptDeliveryText, ComposesTheTextToTypeFromTheResponse) {
    for (const auto& c : kDeliveryTextCases) {
        TranscriptionResponse response;
        response.text = c.text;
        response.textStyle = c.style;
        response.trailingWasIncompleteSignal = c.trailingIncomplete;
        DictationTextStylePreferences preferences;
        preferences.alwaysLowercase = c.lowercasePreference;
        const auto composed = TranscriptDeliveryText::compose(response, preferences);
        EXPECT_EQ(composed.deliveryText, c.expectedDelivery) << c.name;
        EXPECT_EQ(composed.trimmedText, c.expectedTrimmed) << c.name;
    }
}

// With insertion formatting present, the leading separator, body and trailing separator are
// delivered as sent, with no trim, full stop or trailing space. trimmedText is "привет", which
// matches both the body and the trimmed response text.
TEST(TranscriptDeliveryText, InsertionFormattingIsTypedAsSentWithoutTrimmingOrFullStop) {
    TranscriptionResponse response;
    response.text = " привет ";
    response.textStyle = {true, false, false};
    InsertionFormattingPayload formatting;
    formatting.body = "привет";
    formatting.leading_separator = " ";
    formatting.trailing_separator = "";
    response.insertionFormatting = formatting;
    DictationTextStylePreferences preferences;
    preferences.alwaysLowercase = true;
    const auto composed = TranscriptDeliveryText::compose(response, preferences);
    EXPECT_EQ(composed.deliveryText, " привет");
    EXPECT_EQ(composed.trimmedText, "привет");
}
