/*
 * Tests how history policy change manifests live on disk. A preview directory is built from a part
 * source: each part becomes a numbered JSON file, and a manifest.json header holds the totals and
 * a SHA-256 digest of the target plus every part. The preview is then adopted into the single
 * operation directory, executed part by part, and retired. The fixture keeps the tokens of
 * previews it still holds, so the sweep that create runs treats them as live. The tests damage
 * headers, add foreign files and fake other writers' directories to check what execute, directory
 * removal and sweepStaleMarkers refuse or remove, and check process liveness by start time.
 */
#include "HistoryPolicyChangeTestSupport.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace testsupport;
using Clock = std::chrono::system_clock;

class HistoryPolicyManifestTest : public PolicyChangeFixture {
protected:
    // A source that yields the given parts once each.
    static HistoryPolicyManifests::PartSource manifestPartsOf(std::vector<HistoryPolicyManifestPart> parts) {
        // Both the remaining parts and the cursor sit behind shared pointers, so every copy of the
        // returned lambda moves through the same list. Once the last part is yielded, each later
        // call returns nullopt, which ends the source.
        auto remaining = std::make_shared<std::vector<HistoryPolicyManifestPart>>(std::move(parts));
        auto index = std::make_shared<std::size_t>(0);
        return [remaining, index]() -> std::optional<HistoryPolicyProducedPart> {
            if (*index >= remaining->size()) {
                return std::nullopt;
            }
            const auto& part = (*remaining)[(*index)++];
            // The text count is the size of the first list and the audio count is the size of the
            // second. Bytes are a fixed 100 per part, so two parts give the header total of 200
            // checked below.
            return HistoryPolicyProducedPart{part, static_cast<std::int64_t>(part.deleteIDs.size()),
                                             static_cast<std::int64_t>(part.audioIDs.size()), 100};
        };
    }
    // outboxRequestID only takes a byte, so byte 14 carries the high bits of i. For example, i = 0
    // and i = 256 then differ in byte 14 (0 versus 1). Byte 12 holds the tag, which keeps lists
    // built with different tags apart.
    static std::vector<platform::Uuid> manifestIDs(std::size_t count, std::uint8_t tag = 0) {
        std::vector<platform::Uuid> ids;
        for (std::size_t i = 0; i < count; ++i) {
            platform::Uuid id = outboxRequestID(static_cast<std::uint8_t>(i));
            id.bytes[12] = tag;
            id.bytes[14] = static_cast<std::uint8_t>(i >> 8);
            ids.push_back(id);
        }
        return ids;
    }
    // A preview of this store; the previews it still holds count as live for the sweep that precedes it.
    std::shared_ptr<HistoryPolicyManifest>
    preview(std::vector<HistoryPolicyManifestPart> parts = {},
            HistoryStoragePolicyV2 target = policyChangeTarget(HistoryRetentionPolicy::sevenDays)) {
        // heldTokens_ goes to create as the live set, so its sweep leaves this fixture's earlier
        // previews alone. The new token is added only afterwards, so only later previews see it as
        // held.
        auto manifest =
            manifests_.create(namespaceRoot(), target, owner_, heldTokens_, manifestPartsOf(std::move(parts)));
        heldTokens_.insert(manifest->header().token);
        return manifest;
    }
    // Turns each digest byte into two lowercase hex digits, high nibble first. For example, byte
    // 0xA7 becomes "a7". This matches the form the header's digest must have.
    std::string sha256Hex(std::string_view text) {
        std::string hex;
        for (const auto byte : crypto_.sha256(text)) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        return hex;
    }
    // A preview directory of another writer, as it would look on disk.
    fs::path foreignPreview(std::int32_t pid, const platform::Uuid& owner, bool withHeader = true,
                            std::string_view prefix = ".history-policy-preview-") {
        // The digest is 64 characters, the length of a hex SHA-256 digest, but it matches no
        // content. The directory name is prefix, pid, owner and token joined by underscores, the
        // pattern the sweep parses. With withHeader false the directory stays empty.
        HistoryPolicyManifestHeader header;
        header.token = crypto_.randomUuid();
        header.ownerToken = owner;
        header.ownerProcessID = pid;
        header.target = policyChangeTarget(HistoryRetentionPolicy::oneDay);
        header.digest = std::string(64, 'a');
        const auto directory = namespaceRoot() / (std::string(prefix) + std::to_string(pid) + "_" +
                                                  owner.upperString() + "_" + header.token.upperString());
        outboxMakeDirectory(directory);
        if (withHeader) {
            outboxWriteRaw(directory / "manifest.json", header.encoded());
        }
        return directory;
    }
    HistoryPolicyManifestHeader operationHeader() const {
        return HistoryPolicyManifestHeader::decode(readFile(operationDirectory() / "manifest.json"));
    }
    // Parses the adopted header, lets the caller change one field, and writes the JSON back. Every
    // other field stays exactly as written.
    void rewriteOperationHeader(const std::function<void(Json&)>& change) {
        auto document = Json::parse(readFile(operationDirectory() / "manifest.json"));
        change(document);
        outboxWriteRaw(operationDirectory() / "manifest.json", document.dump());
    }

    // The owner token every preview of this fixture is created with. The sweep compares it with
    // the owner in foreign headers.
    platform::Uuid owner_ = store_.policyPreviewOwner();
    // Tokens of previews this fixture still holds. Tests erase a token to release its preview.
    std::set<platform::Uuid> heldTokens_;
};

TEST_F(HistoryPolicyManifestTest, AnEmptyChangeHasNoPartsAndTheDigestOfItsTargetAlone) {
    const auto target = policyChangeTarget(HistoryRetentionPolicy::sevenDays);
    const auto manifest = preview({}, target);
    const auto& header = manifest->header();
    EXPECT_EQ(header.partCount, 0);
    EXPECT_EQ(header.textCount + header.audioCount + header.bytes, 0);
    // With no parts, the digest covers the target's JSON dump alone.
    EXPECT_EQ(header.digest, sha256Hex(Json(target.toJson()).dump()));
    EXPECT_EQ(header.ownerToken, owner_);
    EXPECT_EQ(header.ownerProcessID, ::getpid());
    EXPECT_EQ(HistoryPolicyManifestHeader::decode(readFile(manifest->root() / "manifest.json")), header);

    // Adoption turns the preview into the pending operation. execute then writes the target as the
    // policy file and returns it. Afterwards the loop below checks that neither the operation nor
    // any .history-policy directory is left.
    manifest->adopt();
    EXPECT_TRUE(manifests_.hasPendingOperation(namespaceRoot()));
    EXPECT_EQ(manifests_.execute(places()), target);
    EXPECT_EQ(policyStore_.readPolicyFile(namespaceRoot()), target);
    EXPECT_FALSE(manifests_.hasPendingOperation(namespaceRoot()));
    // Retired: neither the operation nor a completed directory remains.
    for (const auto& name : outboxNames(namespaceRoot())) {
        EXPECT_FALSE(name.starts_with(".history-policy") || name == "history-policy-operation-v3") << name;
    }
}

TEST_F(HistoryPolicyManifestTest, PartsAreWrittenNumberedAndSummedIntoTheHeader) {
    // The lists give textCount 100 + 3 = 103 and audioCount 28. The 8 IDs in the fourth list enter
    // no header total. bytes comes to 2 × 100 = 200 from the part source.
    HistoryPolicyManifestPart first{manifestIDs(100), manifestIDs(28, 1), {}, manifestIDs(8, 2)};
    HistoryPolicyManifestPart second{manifestIDs(3, 3), {}, {}, {}};
    const auto manifest = preview({first, second});
    const auto& header = manifest->header();
    EXPECT_EQ(header.partCount, 2);
    EXPECT_EQ(header.textCount, 103);
    EXPECT_EQ(header.audioCount, 28);
    EXPECT_EQ(header.bytes, 200);
    EXPECT_EQ(HistoryPolicyManifestPart::decode(readFile(manifest->root() / "0.json")), first);
    EXPECT_EQ(HistoryPolicyManifestPart::decode(readFile(manifest->root() / "1.json")), second);
    const auto target = policyChangeTarget(HistoryRetentionPolicy::sevenDays);
    // The digest is taken over the target JSON followed by the raw bytes of 0.json and then
    // 1.json, in part order.
    EXPECT_EQ(header.digest, sha256Hex(Json(target.toJson()).dump() + readFile(manifest->root() / "0.json") +
                                       readFile(manifest->root() / "1.json")));
}

TEST_F(HistoryPolicyManifestTest, APartOverItsLimitsIsRefusedAndThePreviewRemoved) {
    // Each part is one ID over what a part that is accepted carries: 29 audio IDs beside 100
    // deletions instead of 28, or 9 in the fourth list instead of 8.
    const std::vector<HistoryPolicyManifestPart> refused{
        {manifestIDs(100), manifestIDs(29, 1), {}, {}},
        {{}, {}, {}, manifestIDs(9)},
    };
    for (const auto& part : refused) {
        expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit, [&] { (void)preview({part}); });
        // A refused preview leaves no directory behind.
        EXPECT_TRUE(previewDirectories().empty());
    }
    // Leaving only 10 bytes above the write reserve is not enough even for an empty preview.
    freeBytes_ = HistoryPolicyManifests::kWriteReserve + 10;
    expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit, [&] { (void)preview(); });
    EXPECT_TRUE(previewDirectories().empty());
}

TEST_F(HistoryPolicyManifestTest, AtMostThreePreviewsExistAndAReleasedOneDisappears) {
    auto first = preview();
    auto second = preview();
    auto third = preview();
    EXPECT_EQ(previewDirectories().size(), 3u);
    // The sweep keeps them: their owner still holds them (as live tokens).
    const std::set<platform::Uuid> live{first->header().token, second->header().token, third->header().token};
    // All three previews count as live, so a fourth create is refused as a change already in
    // progress.
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress, [&] {
        (void)manifests_.create(namespaceRoot(), policyChangeTarget(HistoryRetentionPolicy::oneDay), owner_, live,
                                manifestPartsOf({}));
    });
    const auto released = third->root();
    heldTokens_.erase(third->header().token);
    // Releasing both the token and the last pointer to an unadopted manifest deletes its
    // directory. That frees a slot for a new preview.
    third.reset();
    EXPECT_FALSE(outboxItemPresent(released));
    EXPECT_NO_THROW((void)preview());
}

TEST_F(HistoryPolicyManifestTest, AdoptionRefusesAnUnfinishedOperationAndRetiresACompletedOne) {
    auto first = preview();
    first->adopt();
    EXPECT_TRUE(first->adopted());
    first.reset(); // an adopted manifest's directory stays
    EXPECT_TRUE(outboxItemPresent(operationDirectory() / "manifest.json"));

    auto second = preview();
    // The adopted operation is not marked completed, so a second adoption is refused and leaves
    // the preview unadopted.
    expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress, [&] { second->adopt(); });
    EXPECT_FALSE(second->adopted());

    // Once the operation reads as completed, adopting retires it, and the new preview's token
    // becomes the operation's.
    rewriteOperationHeader([](Json& header) { header["completed"] = true; });
    second->adopt();
    EXPECT_EQ(operationHeader().token, second->header().token);
}

TEST_F(HistoryPolicyManifestTest, AManifestThatFailsValidationOrItsDigestIsLeftPendingUntouched) {
    // Each damage must make the header fail validation or its digest check. The digest must be
    // lowercase hex, and 2 GB is not an allowed archive limit.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> damages{
        {"upper-case digest",
         [](Json& h) {
             auto digest = h["digest"].get<std::string>();
             std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
             h["digest"] = digest;
         }},
        {"archive limit 2 GB", [](Json& h) { h["target"]["archiveByteLimit"] = 2'000'000'000; }},
        {"version 2", [](Json& h) { h["version"] = 2; }},
        {"negative bytes", [](Json& h) { h["bytes"] = -1; }},
        {"other digest", [](Json& h) { h["digest"] = std::string(64, '0'); }},
    };
    putPolicyEntry(1);
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        // Clears the previous round's operation so that this round's preview can be adopted.
        fs::remove_all(operationDirectory());
        auto manifest = preview({{{outboxRequestID(1)}, {}, {}, {}}});
        manifest->adopt();
        rewriteOperationHeader(damage);
        const auto before = readFile(operationDirectory() / "manifest.json");
        // A damaged operation is refused as a whole. Its entry stays, its header bytes are
        // unchanged, it stays pending, and it still blocks a new adoption.
        expectPolicyBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit,
                                  [&] { (void)manifests_.execute(places()); });
        EXPECT_TRUE(entryFilePresent(1));
        EXPECT_EQ(readFile(operationDirectory() / "manifest.json"), before);
        EXPECT_TRUE(manifests_.hasPendingOperation(namespaceRoot()));
        expectPolicyChangeError(HistoryRetentionChangeErrorCode::changeAlreadyInProgress, [&] { preview()->adopt(); });
    }
}

TEST_F(HistoryPolicyManifestTest, ExecutionAppliesEachPartThroughAnIntentAndReportsIt) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        putPolicyEntry(n);
    }
    // The first list deletes whole entries and the second removes only audio. So entry 2 keeps its
    // text file but loses its audio.
    const HistoryPolicyManifestPart first{{outboxRequestID(1)}, {outboxRequestID(2)}, {}, {}};
    const HistoryPolicyManifestPart second{{outboxRequestID(3)}, {}, {}, {}};
    preview({first, second})->adopt();
    std::vector<HistoryPolicyManifestPart> reported;
    const auto target = manifests_.execute(places(), [&](const HistoryPolicyManifestPart& part) {
        // Each part is reported only after its intent file is gone, so the callback sees applied
        // parts only.
        EXPECT_FALSE(outboxItemPresent(intentFile())); // reported once applied
        reported.push_back(part);
    });
    EXPECT_EQ(target, policyChangeTarget(HistoryRetentionPolicy::sevenDays));
    EXPECT_EQ(reported, (std::vector{first, second}));
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_TRUE(entryFilePresent(2));
    EXPECT_FALSE(audioFilePresent(2));
    EXPECT_FALSE(entryFilePresent(3));
    // Exactly one intent is written per part.
    EXPECT_EQ(std::count(policySteps_.begin(), policySteps_.end(), HistoryPolicyChangeStep::intentWritten), 2);
    EXPECT_FALSE(manifests_.hasPendingOperation(namespaceRoot()));
}

TEST_F(HistoryPolicyManifestTest, ACompletedOperationOnlyEnsuresThePolicyFileAndRetires) {
    putPolicyEntry(1);
    preview({{{outboxRequestID(1)}, {}, {}, {}}})->adopt();
    rewriteOperationHeader([](Json& header) { header["completed"] = true; });
    EXPECT_EQ(manifests_.execute(places()), policyChangeTarget(HistoryRetentionPolicy::sevenDays));
    // A completed operation only ensures the policy file exists and then retires. Entry 1 survives
    // because its part is not applied.
    EXPECT_TRUE(entryFilePresent(1)); // its parts are not run again
    EXPECT_EQ(policyStore_.readPolicyFile(namespaceRoot()), policyChangeTarget(HistoryRetentionPolicy::sevenDays));
    EXPECT_FALSE(outboxItemPresent(operationDirectory()));

    // With a policy file already there, that file wins.
    preview()->adopt();
    rewriteOperationHeader([](Json& header) { header["completed"] = true; });
    const auto stored = policyChangeTarget(HistoryRetentionPolicy::forever);
    policyStore_.writePolicyFile(stored, namespaceRoot());
    // An existing policy file is returned in place of the manifest's target.
    EXPECT_EQ(manifests_.execute(places()), stored);
}

TEST_F(HistoryPolicyManifestTest, RemovalLeavesForeignAndNonCanonicalNamesAndTheDirectoryWithThem) {
    auto manifest = preview({{{outboxRequestID(1)}, {}, {}, {}}});
    manifest->adopt();
    // These names break the part naming: a leading zero, a sign, and a non-JSON name.
    for (const auto* name : {"007.json", "+1.json", "notes.txt"}) {
        outboxWriteRaw(operationDirectory() / name, "x");
    }
    outboxWriteRaw(operationDirectory() / ".tavrin-atomic-1234.tmp", "x");
    // Removal throws on names it does not own. It still deletes the manifest, the part and the
    // atomic temporary file, leaving only the three foreign names and the directory itself.
    EXPECT_THROW(manifests_.removeOperationDirectory(operationDirectory(), namespaceRoot()), PrivateFileBoundaryError);
    EXPECT_EQ(outboxNames(operationDirectory()), (std::vector<std::string>{"+1.json", "007.json", "notes.txt"}));
}

TEST_F(HistoryPolicyManifestTest, ARetiredOperationWithAForeignFileStaysUntilASweepCanRemoveIt) {
    preview()->adopt();
    outboxWriteRaw(operationDirectory() / "notes.txt", "x");
    (void)manifests_.execute(places());
    EXPECT_FALSE(outboxItemPresent(operationDirectory()));
    std::vector<std::string> completed;
    for (const auto& name : outboxNames(namespaceRoot())) {
        if (name.starts_with(".history-policy-completed-")) {
            completed.push_back(name);
        }
    }
    ASSERT_EQ(completed.size(), 1u);
    // Ours, not live: stale; the sweep fails on the foreign file until it is gone.
    EXPECT_THROW(manifests_.sweepStaleMarkers(namespaceRoot(), owner_, {}), PrivateFileBoundaryError);
    fs::remove(namespaceRoot() / completed.front() / "notes.txt");
    manifests_.sweepStaleMarkers(namespaceRoot(), owner_, {});
    EXPECT_FALSE(outboxItemPresent(namespaceRoot() / completed.front()));
}

TEST_F(HistoryPolicyManifestTest, TheSweepRemovesOnlyPreviewsWhoseWriterIsGoneOrUnheld) {
    const auto other = crypto_.randomUuid();
    std::set<std::int32_t> deadProcesses{4242};
    // Liveness stub: only pid 4242 counts as dead.
    liveness_ = [&](std::int32_t pid, auto) { return !deadProcesses.contains(pid); };

    auto held = preview();
    auto unheld = manifests_.create(namespaceRoot(), policyChangeTarget(HistoryRetentionPolicy::oneDay), owner_,
                                    heldTokens_, manifestPartsOf({}));
    // Forget it without removing it, as a crashed holder would.
    const auto unheldDirectory = unheld->root();
    // Moving the directory away lets the destructor run without deleting it, and moving it back
    // leaves a preview owned by owner_ whose token is not held, as a crash would.
    fs::rename(unheldDirectory, namespaceRoot() / "kept-aside");
    unheld.reset();
    fs::rename(namespaceRoot() / "kept-aside", unheldDirectory);
    const auto foreignLive = foreignPreview(777, other);
    const auto foreignDead = foreignPreview(4242, other);
    const auto deadWithoutHeader = foreignPreview(4242, other, false);
    const auto completedDead = foreignPreview(4242, other, true, ".history-policy-completed-");
    // This name lacks the pid, owner and token pattern, so the sweep must leave it.
    const auto unrelated = namespaceRoot() / ".history-policy-preview-garbage";
    outboxMakeDirectory(unrelated);
    auto wrongLimit = foreignPreview(4242, other);
    auto header = Json::parse(readFile(wrongLimit / "manifest.json"));
    // A header that fails validation makes the sweep keep its directory, even though its writer is
    // dead.
    header["target"]["archiveByteLimit"] = 2'000'000'000;
    outboxWriteRaw(wrongLimit / "manifest.json", header.dump());

    // Expected: foreign directories go only when their writer is dead, with or without a header,
    // including completed ones. Ours go only when their token is unheld. Unparsable names and
    // invalid headers stay.
    manifests_.sweepStaleMarkers(namespaceRoot(), owner_, {held->header().token});

    EXPECT_TRUE(outboxItemPresent(foreignLive));
    EXPECT_FALSE(outboxItemPresent(foreignDead));
    EXPECT_FALSE(outboxItemPresent(deadWithoutHeader));
    EXPECT_FALSE(outboxItemPresent(completedDead));
    EXPECT_TRUE(outboxItemPresent(held->root()));
    EXPECT_FALSE(outboxItemPresent(unheldDirectory));
    EXPECT_TRUE(outboxItemPresent(unrelated));
    EXPECT_TRUE(outboxItemPresent(wrongLimit));
}

TEST(HistoryPolicyManifestLiveness, AProcessIsTheWriterOnlyWhenItExistedWhenTheManifestWasWritten) {
    const auto self = static_cast<std::int32_t>(::getpid());
    const auto started = HistoryPolicyManifests::processStartTime(self);
    ASSERT_TRUE(started.has_value());
    EXPECT_LE(*started, Clock::now());
    EXPECT_TRUE(HistoryPolicyManifests::processIsAlive(self, Clock::now()));
    // With no write time given, an existing process counts as alive.
    EXPECT_TRUE(HistoryPolicyManifests::processIsAlive(self, std::nullopt));
    // Written an hour before this process started: the identifier was reused by this process.
    EXPECT_FALSE(HistoryPolicyManifests::processIsAlive(self, *started - std::chrono::hours(1)));
    EXPECT_TRUE(HistoryPolicyManifests::processIsAlive(self, *started + std::chrono::seconds(1)));

    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has been reaped by waitpid, so its pid refers to no live writer.
    EXPECT_FALSE(HistoryPolicyManifests::processIsAlive(child, Clock::now()));
}

TEST_F(HistoryPolicyManifestTest, APreviewOfAReusedProcessIdentifierIsSwept) {
    // Built without a liveness stub, so the sweep uses the real pid and start-time checks.
    HistoryPolicyManifests realLiveness{boundary_, crypto_, intents_, policyStore_,
                                        [this](const fs::path&) { return freeBytes_; }};
    const auto stale = foreignPreview(static_cast<std::int32_t>(::getpid()), crypto_.randomUuid());
    const auto started = HistoryPolicyManifests::processStartTime(::getpid());
    ASSERT_TRUE(started.has_value());
    // Back-dates the header to an hour before this process started. The pid then looks reused, so
    // this preview is stale even though the pid is alive.
    const auto written = Clock::to_time_t(*started - std::chrono::hours(1));
    // utimensat takes access time then modification time. Both are set to the same back-dated
    // second.
    const struct ::timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (stale / "manifest.json").c_str(), times, 0), 0);
    const auto fresh = foreignPreview(static_cast<std::int32_t>(::getpid()), crypto_.randomUuid());

    realLiveness.sweepStaleMarkers(namespaceRoot(), owner_, {});
    EXPECT_FALSE(outboxItemPresent(stale));
    EXPECT_TRUE(outboxItemPresent(fresh));
}

} // namespace
} // namespace orvane
