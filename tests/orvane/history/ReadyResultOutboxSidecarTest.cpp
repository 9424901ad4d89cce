/*
 * Tests the sidecar's encoding, decoding, audio matching and entry comparison. Sidecars are built
 * from fixture payloads with sidecarOf, which picks the version from the entry and hashes the
 * payload's audio with the Linux crypto backend.
 */
#include "ReadyResultOutboxTestSupport.h"

#include "orvane/history/ReadyResultOutboxSidecar.h"

namespace orvane::testsupport {
namespace {

// The version comes from versionFor on the entry, and the digest is the lowercase hex SHA-256 of
// the payload's audio bytes.
ReadyResultOutboxSidecar sidecarOf(const ReadyResultOutboxPayload& payload, platform::Crypto& crypto) {
    return {ReadyResultOutboxSidecar::versionFor(payload.entry), payload.entry,
            platform::toLowerHex(crypto.sha256(payload.audioM4A))};
}

TEST(ReadyResultOutboxSidecar, IsOneCompactObjectWithKeysSortedAtEveryLevel) {
    platform::linux_host::LinuxCrypto crypto;
    ReadyResultOutboxPayload payload = outboxPayload(1, 0, "a/b");
    payload.entry.createdAt = ReferenceDate{12.5};
    payload.entry.durationSeconds = 0.25;
    // The output has no whitespace, sorted keys in the entry and the outer object, and a slash
    // escaped as \/. A zero-audio payload encodes version 2 with audioRetained false.
    EXPECT_EQ(sidecarOf(payload, crypto).encode(),
              R"({"audioSHA256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
              R"("entry":{"audioFileSizeBytes":0,"audioRetained":false,"createdAt":12.5,"durationSeconds":0.25,)"
              R"("id":"6F9619FF-8B86-4011-B42D-00C04FC96401","transcript":"a\/b"},"version":2})");
}

TEST(ReadyResultOutboxSidecar, ReadsMembersInAnyOrderAndIgnoresUnknownOnes) {
    // Decoding accepts version 1, a lowercase ID, reordered members and unknown members at both
    // levels.
    const auto decoded = ReadyResultOutboxSidecar::decode(
        R"({ "version": 1, "extra": [1, 2], "entry": {"transcript":"t","future":true,"audioFileSizeBytes":3,)"
        R"("durationSeconds":1,"createdAt":2,"id":"6f9619ff-8b86-4011-b42d-00c04fc96401"}, "audioSHA256": "ab" })");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().what();
    EXPECT_EQ(decoded->version, 1);
    EXPECT_EQ(decoded->entry.id, outboxRequestID(1));
    EXPECT_EQ(decoded->audioSHA256, "ab");
}

TEST(ReadyResultOutboxSidecar, RefusesTextThatIsNotASidecar) {
    // Empty text, an array, a missing entry, a string version and malformed JSON each fail to
    // decode.
    for (const char* text : {"", "[]", R"({"version":1,"audioSHA256":"ab"})", R"({"version":"1","entry":{}})", "{,}"}) {
        EXPECT_FALSE(ReadyResultOutboxSidecar::decode(text).has_value()) << text;
    }
}

TEST(ReadyResultOutboxSidecar, EncodingAnEntryWithAnImpossibleTimeIsAnInvalidPayload) {
    platform::linux_host::LinuxCrypto crypto;
    ReadyResultOutboxPayload payload = outboxPayload(1);
    payload.entry.createdAt = ReferenceDate{std::nan("")};
    // A NaN creation time cannot be encoded and is reported as invalidPayload.
    expectOutboxError(ReadyResultOutboxErrorCode::invalidPayload, [&] { sidecarOf(payload, crypto).encode(); });
}

TEST(ReadyResultOutboxSidecar, MatchesItsAudioOnlyWhenVersionSizeAndDigestAgree) {
    platform::linux_host::LinuxCrypto crypto;
    const ReadyResultOutboxPayload kept = outboxPayload(1, 10);
    const ReadyResultOutboxPayload textOnly = outboxPayload(2, 0);
    const ReadyResultOutboxSidecar keptSidecar = sidecarOf(kept, crypto);
    const ReadyResultOutboxSidecar textSidecar = sidecarOf(textOnly, crypto);
    const ReadyResultOutboxAudioState keptAudio{10, keptSidecar.audioSHA256, false};

    struct Case {
        const char* name;
        ReadyResultOutboxSidecar sidecar;
        std::optional<ReadyResultOutboxAudioState> audio;
        bool matches;
    };
    ReadyResultOutboxSidecar versionTwoWithAudio = keptSidecar;
    versionTwoWithAudio.version = 2;
    // The sidecar built for kept audio matches only present audio of equal size and digest. A
    // version 2 sidecar never matches present audio, and the text-only sidecar matches only when
    // no audio exists.
    const Case cases[] = {
        {"kept audio present", keptSidecar, keptAudio, true},
        {"kept audio missing", keptSidecar, std::nullopt, false},
        {"size one byte off", keptSidecar, ReadyResultOutboxAudioState{11, keptSidecar.audioSHA256, false}, false},
        {"other digest", keptSidecar, ReadyResultOutboxAudioState{10, textSidecar.audioSHA256, false}, false},
        {"version 2 beside audio", versionTwoWithAudio, keptAudio, false},
        {"text only without audio", textSidecar, std::nullopt, true},
        {"text only beside audio", textSidecar, ReadyResultOutboxAudioState{0, textSidecar.audioSHA256, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sidecar.matchesAudio(c.audio), c.matches) << c.name;
    }
}

// isSameEntry also compares audioRetained (absent differs from true) and the recorded audio size,
// so withoutAudio() gives a different entry.
TEST(ReadyResultOutboxSidecar, SameEntryAlsoComparesTheAudioFields) {
    const DictationHistoryEntry entry = outboxPayload(1).entry;
    DictationHistoryEntry retainedSaid = entry;
    retainedSaid.audioRetained = true;
    DictationHistoryEntry resized = entry;
    resized.audioFileSizeBytes += 1;
    EXPECT_TRUE(ReadyResultOutboxSidecar::isSameEntry(entry, entry));
    EXPECT_FALSE(ReadyResultOutboxSidecar::isSameEntry(entry, retainedSaid)) << "absent equals only absent";
    EXPECT_FALSE(ReadyResultOutboxSidecar::isSameEntry(entry, resized));
    EXPECT_FALSE(ReadyResultOutboxSidecar::isSameEntry(entry, entry.withoutAudio()));
}

} // namespace
} // namespace orvane::testsupport
