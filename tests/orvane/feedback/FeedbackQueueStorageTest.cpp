// The queue's files on a real temporary directory: preparation, the cap, loading with expiry, and the purge.
#include "tests/orvane/feedback/FeedbackQueueFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class FeedbackQueueStorageTest : public testsupport::FeedbackQueueFixture {
protected:
    FeedbackQueueStorage& storage() { return queue().storage(); }

    // A queue file written behind the queue's back, with the given modification time.
    void placeFile(const std::string& name, std::string_view contents, std::optional<std::time_t> modified = {}) {
        const auto path = directory() / name;
        testsupport::writeFile(path, contents);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        if (modified) {
            const struct ::timespec times[2] = {{*modified, 0}, {*modified, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }

    std::string encodedItem(const QueuedFeedback& item) { return item.encoded().value(); }

    // Sorted because the queue loads in directory-listing order.
    std::vector<std::string> loadedIDs() {
        std::vector<std::string> ids;
        for (const auto& [id, item] : storage().loadQueue()) {
            ids.push_back(id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// A fresh queue creates the directory with mode 0700 and an empty marker with mode 0600. After the
// marker is loosened to 0644, rebuilding the queue sets it back to 0600.
TEST_F(FeedbackQueueStorageTest, AFreshHomeGetsThePrivateDirectoryAndAnEmptyMarker) {
    ASSERT_TRUE(storage().isAvailable());
    struct ::stat status {};
    ASSERT_EQ(::stat(directory().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const auto marker = directory() / ".metadata_never_index";
    ASSERT_EQ(::stat(marker.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);

    ASSERT_EQ(::chmod(marker.c_str(), 0644), 0);
    makeQueue();
    EXPECT_TRUE(storage().isAvailable());
    ASSERT_EQ(::stat(marker.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the marker's mode is repaired";
}

// A linked marker makes storage unavailable for the queue's life. Persist returns false, load
// throws, and enqueue fails without a send.
TEST_F(FeedbackQueueStorageTest, AMarkerThatIsALinkLeavesTheQueueUnavailableForTheRun) {
    const auto marker = directory() / ".metadata_never_index";
    std::filesystem::remove(marker);
    std::filesystem::create_symlink(temporary.path() / "elsewhere", marker);
    makeQueue();
    EXPECT_FALSE(storage().isAvailable());
    EXPECT_EQ(logged("feedback queue refused insecure filesystem boundary"), 1u);
    EXPECT_FALSE(storage().persist(item("a"), "a"));
    EXPECT_THROW((void)storage().loadQueue(), FeedbackQueueStorageError);
    EXPECT_EQ(runToEnd(queue().enqueue(submission("b"), std::nullopt, std::nullopt)),
              FeedbackQueue::SendOutcome::failed);
    EXPECT_TRUE(calls.empty());
}

// The directory already holds 500 items, which is the cap. One more write removes only the item
// with the oldest modification time, item 250 at base - 10. The count stays 500 and the cap log
// line carries "500".
TEST_F(FeedbackQueueStorageTest, TheWriteThatMakesFiveHundredAndOneEvictsTheOldestOnly) {
    const std::time_t base = 1'700'000'000;
    for (int index = 0; index < 500; ++index) {
        // Equal dates for all but one: the oldest is item 250; among equals the first listed would go.
        placeFile("item-" + std::to_string(index) + ".json", encodedItem(item("x")), index == 250 ? base - 10 : base);
    }
    // Older than every item but not a ".json" name, so it is neither counted nor evicted.
    placeFile("notes.txt", "not an item", base - 1000);
    EXPECT_EQ(storage().queuedFileCount(), 500u);
    ASSERT_TRUE(storage().persist(item("newest"), "newest"));
    EXPECT_EQ(storage().queuedFileCount(), 500u);
    EXPECT_FALSE(std::filesystem::exists(directory() / "item-250.json"));
    EXPECT_TRUE(std::filesystem::exists(directory() / "notes.txt")) << "other names are never evicted";
    EXPECT_TRUE(exists("newest"));
    const auto cap = log.withMessage("feedback queue at cap — evicted oldest to keep newest");
    ASSERT_EQ(cap.size(), 1u);
    EXPECT_EQ(cap[0].field("cap"), "500");

    // Among equal dates the entry listed first goes.
    std::vector<std::filesystem::path> listed;
    for (const auto& entry : files.listDirectory(directory(), directory(), std::nullopt)) {
        if (entry.extension() == ".json" && entry.stem() != "newest") {
            listed.push_back(entry);
        }
    }
    ASSERT_TRUE(storage().persist(item("newer"), "newer"));
    EXPECT_FALSE(std::filesystem::exists(listed.front()));
    EXPECT_EQ(storage().queuedFileCount(), 500u);
}

// Already over the cap, at 600, one write still evicts exactly one file. It is item-0, the oldest,
// so the count stays 600. Files are counted by name, not by content.
TEST_F(FeedbackQueueStorageTest, WithSixHundredFilesOneWriteStillEvictsOne) {
    for (int index = 0; index < 600; ++index) {
        placeFile("item-" + std::to_string(index) + ".json", "{}", 1'700'000'000 + index);
    }
    ASSERT_TRUE(storage().persist(item("newest"), "newest"));
    EXPECT_EQ(storage().queuedFileCount(), 600u);
    EXPECT_FALSE(std::filesystem::exists(directory() / "item-0.json"));
}

// Loading does several things at once. An undated item takes its file's modification time, one day
// ago, and is rewritten with it. An item exactly 30 days old is removed. One a second younger
// stays and is keyed by its file name "renamed". A ".txt" is ignored.
TEST_F(FeedbackQueueStorageTest, LoadingFillsInTheCreationDateAndRemovesExpiredItems) {
    auto undated = item("undated");
    undated.createdAt.reset();
    const std::time_t modified = std::chrono::system_clock::to_time_t(now - 24h);
    placeFile("undated.json", encodedItem(undated), modified);
    auto expired = item("expired");
    expired.createdAt = ReferenceDate::fromWall(now - 2'592'000s);
    placeFile("expired.json", encodedItem(expired));
    auto young = item("young");
    young.createdAt = ReferenceDate::fromWall(now - 2'591'999s);
    placeFile("renamed.json", encodedItem(young)); // addressed by its file name
    placeFile("skip.txt", "{");

    EXPECT_EQ(loadedIDs(), (std::vector<std::string>{"renamed", "undated"}));
    EXPECT_FALSE(exists("expired"));
    EXPECT_EQ(logged("feedback expired during queue load"), 1u);
    const auto rewritten = QueuedFeedback::decode(testsupport::readFile(fileOf("undated"))).value();
    ASSERT_TRUE(rewritten.createdAt);
    EXPECT_EQ(rewritten.createdAt->toWall(), std::chrono::system_clock::from_time_t(modified));
}

// "b" lacks required fields, and "d" has an auth block without its date. Each is dropped with one
// log line. "c", whose block has no fingerprint, round-trips unchanged. The final purge removes
// both remaining items because both belong to A.
TEST_F(FeedbackQueueStorageTest, AFileThatDoesNotDecodeIsDroppedAndTheRestStillLoads) {
    placeFile("a.json", encodedItem(item("a")));
    placeFile("b.json", R"({"submission":{"feedback_id":"b"}})");
    auto blocked = item("c");
    blocked.authBlock = FeedbackAuthBlock{
        .statusCode = 401, .credentialFingerprint = std::nullopt, .blockedAt = ReferenceDate::fromWall(now)};
    placeFile("c.json", encodedItem(blocked));
    placeFile("d.json",
              R"({"submission":)" + submission("d").encoded().value() + R"(,"authBlock":{"statusCode":401}})");

    EXPECT_EQ(loadedIDs(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(exists("b"));
    EXPECT_FALSE(exists("d")) << "an auth block without its date makes the file unreadable";
    EXPECT_EQ(logged("feedback queue dropped unreadable item"), 2u);
    // The queue loads in listing order, which is the file system's: the item is looked up by its name.
    const auto loaded = storage().loadQueue();
    const auto c = std::find_if(loaded.begin(), loaded.end(), [](const auto& entry) { return entry.first == "c"; });
    ASSERT_NE(c, loaded.end());
    EXPECT_EQ(c->second.authBlock, blocked.authBlock) << "no fingerprint reads as none";
    EXPECT_NO_THROW(storage().purgeOwnedItems(testsupport::kQueueOwnerA));
    EXPECT_TRUE(loadedIDs().empty());
}

// An entry the queue cannot safely read (a link, a file of another user, a folder, a pipe, a file past the read bound)
// is taken away with one log line: a link or a file is removed, never followed; a folder is moved aside under a name
// that is no item's. The other items load, flush and purge as if it had never been there.
TEST_F(FeedbackQueueStorageTest, AnEntryThatCannotBeSafelyReadIsSetAsideAndTheRestGoesOn) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& entry, const fs::path& elsewhere)> place;
        bool needsSuperuser = false;
        bool isFolder = false;
    };
    const Case cases[] = {
        {"a link to an item elsewhere",
         [](const fs::path& entry, const fs::path& elsewhere) { fs::create_symlink(elsewhere, entry); }},
        {"a link to nothing",
         [](const fs::path& entry, const fs::path&) { fs::create_symlink("/nonexistent", entry); }},
        {"a file of another user",
         [](const fs::path& entry, const fs::path& elsewhere) {
             fs::copy_file(elsewhere, entry);
             ASSERT_EQ(::chmod(entry.c_str(), 0600), 0);
             // Only the superuser can change the owner. Other runs skip this case.
             ASSERT_EQ(::chown(entry.c_str(), 4242, 4242), 0);
         },
         true},
        {"a folder", [](const fs::path& entry, const fs::path&) { fs::create_directory(entry); }, false, true},
        {"a pipe", [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"a file past the read bound",
         [](const fs::path& entry, const fs::path&) {
             testsupport::writeFile(entry, "{");
             ASSERT_EQ(::chmod(entry.c_str(), 0600), 0);
             // One byte past the read ceiling, so the entry is refused by size alone.
             fs::resize_file(entry, PrivateFileBoundary::kUnboundedReadCeiling + 1);
         }},
    };
    const auto elsewhere = temporary.path() / "elsewhere.json";
    testsupport::writeFile(elsewhere, encodedItem(item("x")));
    // Counts the expected set-aside lines. The entry is placed again before the load, the purge
    // and the flush, and each of them sets it aside once.
    std::size_t setAside = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSuperuser && ::geteuid() != 0) {
            continue; // only the superuser can give a file to another user
        }
        ASSERT_TRUE(storage().persist(item("a"), "a"));
        ASSERT_TRUE(storage().persist(item("b", testsupport::kQueueOwnerB), "b"));
        const auto entry = fileOf("bad");
        c.place(entry, elsewhere);

        EXPECT_EQ(loadedIDs(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(logged("feedback queue set aside unsafe item"), ++setAside);
        struct ::stat status {};
        // lstat, so a link that remained would still count as present.
        EXPECT_NE(::lstat(entry.c_str(), &status), 0) << "the entry is gone from its name";
        EXPECT_TRUE(fs::exists(elsewhere)) << "a link is never followed";
        if (c.isFolder) {
            // The only directory left in the queue folder must be the moved-aside one.
            std::size_t aside = 0;
            for (const auto& name : fs::directory_iterator(directory())) {
                aside += fs::is_directory(fs::symlink_status(name.path())) ? 1 : 0;
            }
            EXPECT_EQ(aside, 1u) << "the folder was moved aside, not emptied";
        }

        // The account's items go; a flush sends what is left.
        c.place(entry, elsewhere);
        EXPECT_NO_THROW(storage().purgeOwnedItems(testsupport::kQueueOwnerA));
        ++setAside;
        EXPECT_EQ(loadedIDs(), std::vector<std::string>{"b"});
        c.place(entry, elsewhere);
        // B's credentials, so the flush sends "b", the only item left.
        endpoint = endpointFor(testsupport::kQueueOwnerB, "token-b");
        calls.clear();
        runToEnd(queue().flush());
        ++setAside;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].feedbackID, "b");
        EXPECT_EQ(logged("feedback queue set aside unsafe item"), setAside);
        endpoint = endpointFor(testsupport::kQueueOwnerA, "token-a");
        // Removes the moved-aside folder so the next case starts with none.
        for (const auto& name : fs::directory_iterator(directory())) {
            if (fs::is_directory(fs::symlink_status(name.path()))) {
                fs::remove_all(name.path());
            }
        }
    }
}

// With such an entry in the folder, both deletions of the status menu still purge the account's items and succeed.
TEST_F(FeedbackQueueStorageTest, ABadEntryDoesNotKeepTheDeletionsFromPurgingTheAccountsItems) {
    // For both deletion kinds, a dangling link must not stop `begin` from succeeding. A's item is
    // purged and B's is kept. "b" is then removed so the next pass starts clean.
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "cloud data" : "local history");
        ASSERT_TRUE(storage().persist(item("a"), "a"));
        ASSERT_TRUE(storage().persist(item("b", testsupport::kQueueOwnerB), "b"));
        std::filesystem::create_symlink("/nonexistent", fileOf("bad"));
        auto begin =
            concurrency::spawn(time.main(), cloud ? queue().beginCloudDataDeletion(testsupport::kQueueOwnerA)
                                                  : queue().beginLocalHistoryDeletion(testsupport::kQueueOwnerA));
        time.runUntilIdle();
        ASSERT_TRUE(begin.isDone());
        EXPECT_FALSE(begin.failed());
        queue().endDeletion();
        EXPECT_FALSE(exists("a"));
        EXPECT_TRUE(exists("b"));
        std::filesystem::remove(fileOf("b"));
    }
}

// The purge removes only A's items. B's item and the ownerless one stay, and the audio file named
// by "a1" is left on disk.
TEST_F(FeedbackQueueStorageTest, APurgeRemovesOnlyTheOwnersItemsAndNoAudio) {
    const auto audio = temporary.path() / "take.m4a";
    testsupport::writeFile(audio, "audio");
    auto withAudio = item("a1");
    withAudio.audioFilePath = audio.string();
    ASSERT_TRUE(storage().persist(withAudio, "a1"));
    ASSERT_TRUE(storage().persist(item("a2"), "a2"));
    ASSERT_TRUE(storage().persist(item("b1", testsupport::kQueueOwnerB), "b1"));
    ASSERT_TRUE(storage().persist(item("n1", std::nullopt), "n1"));
    storage().purgeOwnedItems(testsupport::kQueueOwnerA);
    EXPECT_EQ(loadedIDs(), (std::vector<std::string>{"b1", "n1"}));
    EXPECT_TRUE(std::filesystem::exists(audio));
}

} // namespace
} // namespace orvane
