/*
 * Checks three naming rules of the outbox: which file names parse as a request's sidecar or audio,
 * which account folder names are accepted, and the paths built for a request's two files.
 */
#include "orvane/history/ReadyResultOutboxRecords.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ReadyResultOutboxRecordName, OnlyCanonicalRequestIDsWithARecordExtensionAreRecords) {
    struct Case {
        const char* name;
        bool record;
        bool sidecar;
    };
    // Only the uppercase canonical ID followed by exactly ".json" or ".m4a" parses. Lowercase IDs,
    // braces, a leading dot, an uppercase extension, another extension or no extension are
    // refused.
    const Case cases[] = {
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.json", true, true},
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.m4a", true, false},
        {"6f9619ff-8b86-4011-b42d-00c04fc96401.json", false, false},
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.JSON", false, false},
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.txt", false, false},
        {"6F9619FF-8B86-4011-B42D-00C04FC96401", false, false},
        {"{6F9619FF-8B86-4011-B42D-00C04FC96401}.json", false, false},
        {".6F9619FF-8B86-4011-B42D-00C04FC96401.json", false, false},
        {"notes.json", false, false},
        {".json", false, false},
    };
    for (const Case& c : cases) {
        const auto parsed = ReadyResultOutboxRecordName::parse(c.name);
        ASSERT_EQ(parsed.has_value(), c.record) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->isSidecar, c.sidecar) << c.name;
            EXPECT_EQ(parsed->requestID.upperString(), "6F9619FF-8B86-4011-B42D-00C04FC96401");
        }
    }
}

TEST(ReadyResultOutboxLayout, AccountFoldersAreOnePlainName) {
    EXPECT_TRUE(ReadyResultOutboxLayout::isAccountDirectoryName("a3f1c2d4"));
    // Empty, dot, dot-dot and any name containing a slash are refused as account folder names.
    for (const char* name : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_FALSE(ReadyResultOutboxLayout::isAccountDirectoryName(name)) << name;
    }
}

TEST(ReadyResultOutboxFiles, NamesTheAudioAndSidecarOfARequest) {
    // The ID is parsed from lowercase text, yet both paths use the uppercase form the parser
    // requires.
    const auto id = *platform::Uuid::parse("6f9619ff-8b86-4011-b42d-00c04fc96401");
    const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of("/x/ready-outbox-v2", id);
    EXPECT_EQ(files.audio, "/x/ready-outbox-v2/6F9619FF-8B86-4011-B42D-00C04FC96401.m4a");
    EXPECT_EQ(files.metadata, "/x/ready-outbox-v2/6F9619FF-8B86-4011-B42D-00C04FC96401.json");
}

} // namespace
} // namespace orvane
