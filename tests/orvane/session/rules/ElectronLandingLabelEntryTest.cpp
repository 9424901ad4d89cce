/*
 * Checks how a label entry's snippet is cut from a transcript and how the queue of entries is
 * bounded, searched and consumed by session id.
 */
#include "orvane/session/rules/ElectronLandingLabelEntry.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Sets byte 15 to n, so each n gives its own id for the queue tests.
platform::Uuid electronLabelSession(std::uint8_t n) {
    platform::Uuid id;
    id.bytes[15] = n;
    return id;
}

TEST(ElectronLandingLabelEntry, SnippetKeepsFourWordsCutTo28Characters) {
    // The snippet keeps at most four words joined by single spaces, then at most 28 characters. In
    // the long case the first four words are 39 characters, and the cut at 28 leaves exactly
    // "extraordinarily long wording".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"one two three four five", "one two three four"},
        {"  one   two  three", "one two three"},
        {"привет как у тебя дела сегодня", "привет как у тебя"},
        {"extraordinarily long wording everywhere here", "extraordinarily long wording"},
        {"", ""},
        {"    ", ""},
        {"единственное", "единственное"},
    };
    for (const auto& [transcript, snippet] : cases) {
        EXPECT_EQ(ElectronLandingLabelEntry::snippetOf(transcript), snippet) << transcript;
    }
}

TEST(ElectronLandingLabelEntry, SnippetCutsWholeCharactersNotBytes) {
    // Four Cyrillic words of 8 letters: 35 characters joined, 28 kept, never half a letter.
    const std::string snippet = ElectronLandingLabelEntry::snippetOf("абвгдежз абвгдежз абвгдежз абвгдежз");
    // Three words and their spaces take 26 characters, the next space makes 27 and one letter
    // makes 28. The cut falls inside the fourth word, on a letter boundary.
    EXPECT_EQ(snippet, "абвгдежз абвгдежз абвгдежз а");
}

TEST(ElectronLandingLabelEntry, TheQueueKeepsTheNewestThreeOldestFirst) {
    std::vector<ElectronLandingLabelEntry> queue;
    for (std::uint8_t n = 1; n <= 5; ++n) {
        appendElectronLandingLabel(queue, {electronLabelSession(n), "com.tinyspeck.slackmacgap", {}, "hi", "unknown"});
    }
    // After five appends only ids 3, 4 and 5 remain, because the oldest two were dropped from the
    // front.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].id, electronLabelSession(3));
    EXPECT_EQ(queue[2].id, electronLabelSession(5));
    EXPECT_FALSE(findElectronLandingLabel(queue, electronLabelSession(1)));
    EXPECT_TRUE(findElectronLandingLabel(queue, electronLabelSession(4)));
}

TEST(ElectronLandingLabelEntry, TakingAnEntryRemovesOnlyItAndKeepsTheOrder) {
    std::vector<ElectronLandingLabelEntry> queue;
    for (std::uint8_t n = 1; n <= 3; ++n) {
        appendElectronLandingLabel(queue, {electronLabelSession(n), "com.tinyspeck.slackmacgap", {}, "hi", "unknown"});
    }
    const auto taken = takeElectronLandingLabel(queue, electronLabelSession(2));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, electronLabelSession(2));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].id, electronLabelSession(1));
    EXPECT_EQ(queue[1].id, electronLabelSession(3));
    // A second take finds nothing and leaves the queue untouched.
    EXPECT_FALSE(takeElectronLandingLabel(queue, electronLabelSession(2))) << "taken once";
    EXPECT_EQ(queue.size(), 2u);
}

} // namespace
} // namespace orvane
