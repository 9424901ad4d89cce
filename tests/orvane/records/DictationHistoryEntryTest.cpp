/*
 * Tests how a dictation history entry is written to JSON and read back, what the decoder does with
 * required members, stage texts and recovery data, and how the two equalities differ.
 * fullEntryForTest builds one entry with every field set. writtenEntry and parsedEntryJson carry
 * an entry through toJson, the writer and the outside-JSON parser, so each test can start from a
 * record or from text. Operator equality is the looser of the two: it treats positive and negative
 * zero and canonically equivalent texts as equal. hasSameContent compares those exactly, yet
 * ignores the audio fields.
 */
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace orvane {
namespace {

// Fixed entry id. Stage texts built for it pass isValid(entry.id), and the decoder and
// originalText need that before they trust the stages.
const platform::Uuid kEntryTestID = *platform::Uuid::parse("0b9a8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d");

// Every field gets a non-default value, so a round trip that drops or rewrites any one of them
// fails the equality checks. The fractional time and the Cyrillic text with a slash exercise
// number and string encoding.
DictationHistoryEntry fullEntryForTest() {
    DictationHistoryEntry entry;
    entry.id = kEntryTestID;
    entry.createdAt = ReferenceDate{757'382'400.125};
    // Known-false is a different value from absent: the "time known" case below resets this flag,
    // and hasSameContent then reports a difference.
    entry.createdAtIsKnown = false;
    entry.transcript = "Текст / с косой";
    entry.rawTranscript = "текст с косой";
    entry.dictationStages = DictationStageTexts::neutral(kEntryTestID);
    // Recovery with context word 42 and status failed; the "recovery word" case later changes only
    // the word, to 43.
    entry.recovery = HistoryRecovery{42, HistoryRecovery::Status::failed};
    entry.durationSeconds = 2.75;
    entry.audioFileSizeBytes = 1'234;
    entry.audioRetained = true;
    return entry;
}

// A parse failure is reported as a test failure and yields an empty Json, so the decode under test
// then fails in a visible way.
Json parsedEntryJson(std::string_view text) {
    auto document = parseOutsideJson(text);
    EXPECT_TRUE(document.has_value()) << text;
    return document ? *document : Json();
}

// Callers pass entries with finite times and durations, since toJson yields no value for anything
// else.
std::string writtenEntry(const DictationHistoryEntry& entry) {
    auto json = entry.toJson();
    EXPECT_TRUE(json.has_value());
    return *JsonWriter().write(*json);
}

TEST(DictationHistoryEntry, RoundTripsEveryFieldThroughItsJson) {
    const DictationHistoryEntry entry = fullEntryForTest();
    ASSERT_TRUE(entry.dictationStages->isValid(entry.id));
    // Full path: record to JSON value, to text, back through the outside-JSON parser, then
    // fromJson.
    const auto decoded = DictationHistoryEntry::fromJson(parsedEntryJson(writtenEntry(entry)));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().what();
    EXPECT_EQ(*decoded, entry);
    // The round trip also holds under the stricter hasSameContent, so no bit of the time or the
    // duration is lost in text form.
    EXPECT_TRUE(DictationHistoryEntry::hasSameContent(*decoded, entry));
}

TEST(DictationHistoryEntry, WritesTheIdInUpperCaseAndLeavesAbsentFieldsOut) {
    DictationHistoryEntry entry;
    entry.id = kEntryTestID;
    entry.createdAt = ReferenceDate{10.5};
    entry.transcript = "x";
    entry.durationSeconds = 1.0;
    // The expected text shows the id in upper case and durationSeconds 1.0 written as 1.
    // audioFileSizeBytes is written even at 0. The unset optional members (raw transcript, stages,
    // recovery, known flag) and the audio-retained flag at its default are left out.
    EXPECT_EQ(writtenEntry(entry), R"({"id":"0B9A8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D","createdAt":10.5,"transcript":"x",)"
                                   R"("durationSeconds":1,"audioFileSizeBytes":0})");
}

TEST(DictationHistoryEntry, RefusesToEncodeTimesThatAreNotFinite) {
    // Infinity and NaN each refuse the whole encoding, whether they sit in the creation time or in
    // the duration.
    for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        DictationHistoryEntry atTime = fullEntryForTest();
        atTime.createdAt = ReferenceDate{bad};
        EXPECT_FALSE(atTime.toJson().has_value());
        DictationHistoryEntry lasting = fullEntryForTest();
        lasting.durationSeconds = bad;
        EXPECT_FALSE(lasting.toJson().has_value());
    }
}

TEST(DictationHistoryEntry, DropsStageTextsItCannotTrustAndKeepsTheEntry) {
    const std::string otherRequestStages = *JsonWriter().write(
        DictationStageTexts::neutral(*platform::Uuid::parse("11111111-2222-4333-8444-555555555555")).toJson());
    // A number, null, an object lacking the required stage keys, and a well-formed stage record
    // for another request id. Each one is dropped while the rest of the entry still decodes.
    const std::string stagesMembers[] = {R"(5)", R"(null)", R"({"version":1})", otherRequestStages};
    for (const std::string& stages : stagesMembers) {
        SCOPED_TRACE(stages);
        const auto decoded = DictationHistoryEntry::fromJson(
            parsedEntryJson(R"({"id":"0b9a8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d","createdAt":1,"transcript":"t",)"
                            R"("durationSeconds":0,"audioFileSizeBytes":0,"dictationStages":)" +
                            stages + "}"));
        ASSERT_TRUE(decoded.has_value());
        // A bad recovery refuses the whole entry, but untrustworthy stages only clear this one
        // field.
        EXPECT_FALSE(decoded->dictationStages.has_value());
        EXPECT_EQ(decoded->transcript, "t");
    }
}

TEST(DictationHistoryEntry, DecodesRecoveriesByTheirRules) {
    struct Case {
        const char* recovery;
        bool decodes;
        HistoryRecovery::Status status;
    };
    // Status text is mapped strictly: "processing" decodes as unknown, while "done" refuses the
    // entry, and so does a missing status. contextWord accepts 4294967295 (2^32 − 1) but refuses
    // 4294967296 and -1.
    const Case cases[] = {
        {R"({"status":"processing"})", true, HistoryRecovery::Status::unknown},
        {R"({"status":"waiting","contextWord":4294967295})", true, HistoryRecovery::Status::waiting},
        {R"({"status":"done"})", false, {}},
        {R"({"contextWord":3})", false, {}},
        {R"({"status":"failed","contextWord":4294967296})", false, {}},
        {R"({"status":"failed","contextWord":-1})", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recovery);
        const auto decoded = DictationHistoryEntry::fromJson(
            parsedEntryJson(std::string(R"({"id":"0B9A8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D","createdAt":1,"transcript":"",)"
                                        R"("durationSeconds":0,"audioFileSizeBytes":0,"recovery":)") +
                            c.recovery + "}"));
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(decoded->recovery->status, c.status);
        }
    }
}

TEST(DictationHistoryEntry, RefusesEntriesMissingARequiredMember) {
    // All five of these members are required; removing any single one makes fromJson fail.
    for (const char* member : {"id", "createdAt", "transcript", "durationSeconds", "audioFileSizeBytes"}) {
        SCOPED_TRACE(member);
        Json json = parsedEntryJson(R"({"id":"0B9A8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D","createdAt":1,"transcript":"t",)"
                                    R"("durationSeconds":0,"audioFileSizeBytes":0})");
        json.erase(member);
        EXPECT_FALSE(DictationHistoryEntry::fromJson(json).has_value());
    }
}

TEST(DictationHistoryEntry, TellsUnfinishedRecoveriesApart) {
    struct Case {
        std::optional<HistoryRecovery::Status> status;
        const char* transcript;
        bool unfinished;
    };
    // Among these cases only a failed recovery with an empty transcript counts as unfinished. No
    // recovery, a completed one, or a waiting one that already has text all do not.
    const Case cases[] = {
        {std::nullopt, "", false},
        {HistoryRecovery::Status::failed, "", true},
        {HistoryRecovery::Status::completed, "", false},
        {HistoryRecovery::Status::waiting, "a", false},
    };
    for (const Case& c : cases) {
        DictationHistoryEntry entry = fullEntryForTest();
        entry.transcript = c.transcript;
        // The context word is left out because only the status and the transcript decide the
        // result here.
        entry.recovery = c.status ? std::optional(HistoryRecovery{std::nullopt, *c.status}) : std::nullopt;
        EXPECT_EQ(entry.isUnfinishedRecovery(), c.unfinished);
    }
}

TEST(DictationHistoryEntry, SameContentIgnoresAudioButNotAnyRecordedBit) {
    using Change = std::function<void(DictationHistoryEntry&)>;
    // Changes hasSameContent must ignore: clearing audio through withoutAudio, or a different
    // audio size.
    const std::pair<const char*, Change> sameContent[] = {
        {"audio fields", [](DictationHistoryEntry& e) { e = e.withoutAudio(); }},
        {"audio size", [](DictationHistoryEntry& e) { e.audioFileSizeBytes = 9; }},
    };
    // Changes hasSameContent must notice: a decomposed transcript, the duration or time moved by
    // one unit in the last place, the known flag turned from false to absent, an absent raw
    // transcript, a different recovery word, absent stages, or a different stage status.
    const std::pair<const char*, Change> otherContent[] = {
        {"decomposed transcript", [](DictationHistoryEntry& e) { e.transcript = "Текст / с косои\xCC\x86"; }},
        {"duration one ulp longer", [](DictationHistoryEntry& e) { e.durationSeconds = std::nextafter(2.75, 3.0); }},
        {"time one ulp later",
         [](DictationHistoryEntry& e) {
             // nextafter toward a larger bound gives the next representable double above the
             // stored time, so the comparison must be bit-exact and not tolerance-based.
             e.createdAt.secondsSinceReferenceDate = std::nextafter(757'382'400.125, 1e10);
         }},
        {"time known", [](DictationHistoryEntry& e) { e.createdAtIsKnown.reset(); }},
        {"raw transcript absent", [](DictationHistoryEntry& e) { e.rawTranscript.reset(); }},
        {"recovery word", [](DictationHistoryEntry& e) { e.recovery->contextWord = 43; }},
        {"stages absent", [](DictationHistoryEntry& e) { e.dictationStages.reset(); }},
        {"stage status", [](DictationHistoryEntry& e) { e.dictationStages->deliveryStatus = "injected"; }},
    };
    for (const auto& [name, change] : sameContent) {
        DictationHistoryEntry changed = fullEntryForTest();
        change(changed);
        EXPECT_TRUE(DictationHistoryEntry::hasSameContent(fullEntryForTest(), changed)) << name;
    }
    for (const auto& [name, change] : otherContent) {
        DictationHistoryEntry changed = fullEntryForTest();
        change(changed);
        EXPECT_FALSE(DictationHistoryEntry::hasSameContent(fullEntryForTest(), changed)) << name;
    }
}

TEST(DictationHistoryEntry, SameContentComparesZeroDurationsBitForBit) {
    DictationHistoryEntry positive = fullEntryForTest();
    positive.durationSeconds = 0.0;
    DictationHistoryEntry negative = positive;
    negative.durationSeconds = -0.0;
    // The two doubles compare equal under operator==, but their sign bits differ, and
    // hasSameContent compares bits.
    EXPECT_EQ(positive, negative);
    EXPECT_FALSE(DictationHistoryEntry::hasSameContent(positive, negative));
}

TEST(DictationHistoryEntry, EqualityTreatsCanonicallyEquivalentTextsAsEqual) {
    DictationHistoryEntry precomposed = fullEntryForTest();
    // Precomposed and decomposed spellings of the same word: operator== treats them as equal,
    // hasSameContent does not.
    precomposed.transcript = "\xC3\xA9t\xC3\xA9";
    DictationHistoryEntry decomposed = precomposed;
    decomposed.transcript = "e\xCC\x81te\xCC\x81";
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_FALSE(DictationHistoryEntry::hasSameContent(precomposed, decomposed));
}

TEST(DictationHistoryEntry, WithoutAudioKeepsTheTextAndDropsStagesOfAnotherRequest) {
    DictationHistoryEntry entry = fullEntryForTest();
    entry.dictationStages =
        DictationStageTexts::neutral(*platform::Uuid::parse("11111111-2222-4333-8444-555555555555"));
    // withoutAudio zeroes the size, clears the retained flag and keeps the text. Stages survive
    // only when they are valid for the entry's own id, as the final check shows.
    const DictationHistoryEntry copy = entry.withoutAudio();
    EXPECT_EQ(copy.audioFileSizeBytes, 0);
    EXPECT_EQ(copy.audioRetained, false);
    EXPECT_FALSE(copy.dictationStages.has_value());
    EXPECT_EQ(copy.transcript, entry.transcript);
    EXPECT_EQ(fullEntryForTest().withoutAudio().dictationStages, fullEntryForTest().dictationStages);
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// originalText returns the original stage text, untrimmed, when the stages belong to this entry
// and that text is not blank. Otherwise it returns the raw transcript if that is not blank, and
// otherwise nothing.
TEST(DictationHistoryEntry, OriginalTextPrefersANonBlankOriginalStageThenTheRawTranscript) {
    const auto stagesWithOriginal = [](const platform::Uuid& id, std::string text) {
        auto stages = DictationStageTexts::neutral(id);
        stages.original = DictationStageText{std::move(text), std::nullopt};
        return stages;
    };
    const platform::Uuid otherID = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
    struct Case {
        const char* name;
        std::optional<DictationStageTexts> stages;
        std::optional<std::string> raw;
        std::optional<std::string> expected;
    };
    // A raw transcript made of a no-break space, a space and a tab counts as blank, so blankness
    // covers more than ASCII spaces. Stages for another request give no result, even with text in
    // them.
    const std::vector<Case> cases{
        {"blank original", stagesWithOriginal(kEntryTestID, "  \n"), "сырой", "сырой"},
        {"stages of another request", stagesWithOriginal(otherID, "чужой"), std::nullopt, std::nullopt},
        {"original kept untrimmed", stagesWithOriginal(kEntryTestID, "  a  "), "сырой", "  a  "},
        {"blank raw transcript", std::nullopt, "\u00A0 \t", std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        DictationHistoryEntry entry = fullEntryForTest();
        entry.dictationStages = c.stages;
        entry.rawTranscript = c.raw;
        EXPECT_EQ(entry.originalText(), c.expected) << c.name;
    }
}

} // namespace
} // namespace orvane
