/*
 * Tests LinuxPreferences, which keeps each suite as a JSON file named after the suite inside its
 * folder and writes it by way of temporary files in the same folder. Cases cover round-tripping
 * every value type, private file and folder modes, refusal of unsafe names, damaged files,
 * symbolic links and items owned by others, repair of loose modes, and durable folder creation as
 * seen in recorded system calls. They also cover removal of leftovers from crashed writes, whole
 * values under concurrent reads, and one shared store per suite name. The helpers read modes
 * without following links, give an item to another user when running as superuser, and age
 * timestamps by an hour.
 */
#include "platform/linux/LinuxPreferences.h"

#include "platform/linux/AtomicFileWriter.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/system_calls/SystemCallRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

// A valid stored suite with format version 1 and k = 7, used where a test needs an existing file.
constexpr const char* kStoredSuite = R"({"formatVersion": 1, "values": {"k": 7}})";

struct Status {
    ::mode_t mode;
    ::uid_t owner;
};

// lstat describes a link itself, not its target. On failure the helper returns mode 0 and owner
// (uid_t)-1.
Status statusOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {0, static_cast<::uid_t>(-1)};
    // Only the permission bits are kept, e.g. a regular file with st_mode 0100644 gives 0644.
    return {status.st_mode & 0777, status.st_uid};
}

// Only the superuser can give an item away; elsewhere the calling test skips.
bool giveToAnotherUser(const std::filesystem::path& path) {
    // lchown changes the item itself, even when it is a link. Without uid 0 the helper returns
    // false without trying.
    return ::getuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0;
}

void makeOld(const std::filesystem::path& path) {
    // Sets both access and modification times an hour back. AT_SYMLINK_NOFOLLOW ages a link
    // itself, which the leftover test needs for its symbolic link.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(LinuxPreferences, EveryValueTypeRoundTripsThroughTheFile) {
    TemporaryDirectory dir;
    const PropertyValue::Dictionary nested{{"$type", PropertyValue("not a tag")}, {"n", PropertyValue(1)}};
    // Edge values. -9007199254740993 is -(2^53 + 1), which no double holds exactly, so an integer
    // must be stored without passing through double. 2.0 must stay a real, and HUGE_VAL is
    // infinity. The nested dictionary uses a "$type" key that must come back as plain data, not as
    // a type tag.
    const std::pair<const char*, PropertyValue> values[] = {
        {"bool", PropertyValue(true)},
        {"integer", PropertyValue(std::int64_t{-9007199254740993})},
        {"integralReal", PropertyValue(2.0)},
        {"real", PropertyValue(0.1)},
        {"infinity", PropertyValue(HUGE_VAL)},
        {"string", PropertyValue("Привет 👋 \"quoted\"")},
        {"emptyString", PropertyValue("")},
        {"data", PropertyValue(PropertyValue::Data{0, 1, 254, 255})},
        {"emptyData", PropertyValue(PropertyValue::Data{})},
        {"date", PropertyValue(PropertyValue::Date(std::chrono::milliseconds(1767225600123)))},
        {"array", PropertyValue(PropertyValue::Array{PropertyValue(1), PropertyValue("a"), PropertyValue(false)})},
        {"dictionaryWithTagKey", PropertyValue(nested)},
    };
    {
        // The inner block ends the first LinuxPreferences and its suite before a second one reads
        // the same folder.
        LinuxPreferences preferences(dir.path());
        auto suite = preferences.openSuite("com.varnel.dictation.v2.prod.defaults").value();
        for (const auto& [key, value] : values)
            ASSERT_TRUE(suite->set(key, value)) << key;
    }
    LinuxPreferences reopened(dir.path());
    auto suite = reopened.openSuite("com.varnel.dictation.v2.prod.defaults").value();
    for (const auto& [key, value] : values) {
        auto read = suite->object(key);
        ASSERT_TRUE(read) << key;
        EXPECT_EQ(read->type(), value.type()) << key;
        EXPECT_EQ(*read, value) << key << ": " << read->debugDescription();
    }
    EXPECT_EQ(suite->real("integralReal"), 2.0);
    // A real that happens to be integral is not offered as an integer.
    EXPECT_EQ(suite->integer("integralReal"), std::nullopt);
}

TEST(LinuxPreferences, FileIsPrivateAndLeavesNoTemporaryBehind) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path() / "orvane");
    auto suite = preferences.openSuite("s").value();
    ASSERT_TRUE(suite->set("k", "v"));
    // Removing the only key still leaves the suite's file, so its mode can be checked below.
    ASSERT_TRUE(suite->remove("k"));
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() / "orvane" / "s.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path() / "orvane").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path() / "orvane"))
        ++entries;
    // Exactly one entry, the suite file, means no temporary file was left behind.
    EXPECT_EQ(entries, 1u);
}

TEST(LinuxPreferences, UnsafeSuiteNamesAreRefused) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path());
    // Refused names: empty, a parent escape, a slash, a leading dot and a space.
    for (const char* name : {"", "../escape", "a/b", ".hidden", "white space"}) {
        auto suite = preferences.openSuite(name);
        ASSERT_FALSE(suite) << name;
        EXPECT_EQ(suite.error().code(), PreferencesErrorCode::suiteRefused);
    }
    // A refused name creates nothing in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LinuxPreferences, DamagedFileRefusesTheSuiteAndIsLeftUntouched) {
    struct Case {
        const char* content;
        PreferencesErrorCode code;
    };
    // Damaged files: unparsable text, a top-level array, an unknown format version, a null value,
    // and data with invalid base64.
    const Case cases[] = {
        {"{not json", PreferencesErrorCode::corrupt},
        {"[]", PreferencesErrorCode::corrupt},
        {R"({"formatVersion": 99, "values": {}})", PreferencesErrorCode::corrupt},
        {R"({"formatVersion": 1, "values": {"k": null}})", PreferencesErrorCode::corrupt},
        {R"({"formatVersion": 1, "values": {"k": {"$type": "data", "base64": "!!"}}})", PreferencesErrorCode::corrupt},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        writeFile(dir.path() / "s.json", c.content);
        LinuxPreferences preferences(dir.path());
        auto suite = preferences.openSuite("s");
        ASSERT_FALSE(suite) << c.content;
        EXPECT_EQ(suite.error().code(), c.code) << c.content;
        // The damaged file is left byte for byte as written.
        EXPECT_EQ(readFile(dir.path() / "s.json"), c.content);
    }
}

TEST(LinuxPreferences, SymbolicLinkInPlaceOfTheFileIsNotFollowed) {
    TemporaryDirectory dir;
    writeFile(dir.path() / "elsewhere.json", R"({"formatVersion": 1, "values": {}})");
    std::filesystem::create_symlink(dir.path() / "elsewhere.json", dir.path() / "s.json");
    LinuxPreferences preferences(dir.path());
    auto suite = preferences.openSuite("s");
    ASSERT_FALSE(suite);
    // A link where the file belongs reads as unreadable, not as the suite it points to.
    EXPECT_EQ(suite.error().code(), PreferencesErrorCode::unreadable);
}

TEST(LinuxPreferences, FailedWriteIsReportedAndTheValueStillHoldsInMemory) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path());
    auto suite = preferences.openSuite("s").value();
    // Something that is not a regular file sits where the suite's file goes: the write cannot replace it.
    std::filesystem::create_directories(dir.path() / "s.json");
    auto result = suite->set("k", 5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), PreferencesErrorCode::writeFailed);
    // The value is kept in memory although the write failed.
    EXPECT_EQ(suite->integer("k"), 5);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "s.json"));
    // Once the obstacle is gone the next write makes the whole suite durable, the earlier value included.
    std::filesystem::remove(dir.path() / "s.json");
    ASSERT_TRUE(suite->set("other", 1));
    LinuxPreferences reopened(dir.path());
    // A fresh instance sees k = 5, written by the later set of "other".
    EXPECT_EQ(reopened.openSuite("s").value()->integer("k"), 5);
}

TEST(LinuxPreferences, LooseModesAreRepairedBeforeTheSuiteIsRead) {
    struct Case {
        ::mode_t folderMode;
        ::mode_t fileMode;
    };
    // Each case is a folder mode and a file mode. Every case must end with a 0600 file and a 0700
    // folder, and {0700, 0400} shows that repair adds owner write as well as removing access for
    // others.
    const Case cases[] = {{0700, 0666}, {0700, 0644}, {0700, 0620}, {0700, 0400}, {0777, 0600}, {0755, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << "folder " << c.folderMode << ", file " << c.fileMode);
        TemporaryDirectory dir;
        const auto folder = dir.path() / "orvane";
        std::filesystem::create_directory(folder);
        writeFile(folder / "s.json", kStoredSuite);
        ASSERT_EQ(::chmod((folder / "s.json").c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        LinuxPreferences preferences(folder);
        auto suite = preferences.openSuite("s");
        ASSERT_TRUE(suite) << suite.error().what();
        EXPECT_EQ((*suite)->integer("k"), 7);
        EXPECT_EQ(statusOf(folder / "s.json").mode, 0600u);
        EXPECT_EQ(statusOf(folder).mode, 0700u);
    }
}

TEST(LinuxPreferences, FileOrFolderOfAnotherUserRefusesTheSuiteAndIsLeftAsItIs) {
    for (const bool foreignFolder : {false, true}) {
        SCOPED_TRACE(foreignFolder ? "foreign folder" : "foreign file");
        TemporaryDirectory dir;
        const auto folder = dir.path() / "orvane";
        std::filesystem::create_directory(folder);
        writeFile(folder / "s.json", kStoredSuite);
        ASSERT_EQ(::chmod((folder / "s.json").c_str(), 0666), 0);
        // GTEST_SKIP leaves the whole test, so without the superuser neither case runs.
        if (!giveToAnotherUser(foreignFolder ? folder : folder / "s.json"))
            GTEST_SKIP() << "giving an item to another user needs the superuser";
        // Mode and owner are captured first so the test can show that the refusal changed nothing,
        // not even the 0666 mode that the repair test shows being tightened.
        const Status before = statusOf(folder / "s.json");
        LinuxPreferences preferences(folder);
        auto suite = preferences.openSuite("s");
        ASSERT_FALSE(suite);
        EXPECT_EQ(suite.error().code(), PreferencesErrorCode::untrusted);
        const Status after = statusOf(folder / "s.json");
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(readFile(folder / "s.json"), kStoredSuite);
    }
}

TEST(LinuxPreferences, WriterRefusesAFolderOfAnotherUser) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path() / "orvane");
    // The suite is opened before its folder exists. The folder is then made and given away, so the
    // write is the step that must refuse it.
    auto suite = preferences.openSuite("s").value();
    std::filesystem::create_directory(dir.path() / "orvane");
    if (!giveToAnotherUser(dir.path() / "orvane"))
        GTEST_SKIP() << "giving an item to another user needs the superuser";
    auto result = suite->set("k", 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), PreferencesErrorCode::writeFailed);
    // Nothing may be written into the foreign folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "orvane"));
}

TEST(LinuxPreferences, FilesAreCreatedPrivateAndNewFoldersAreMadeDurable) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path() / "config" / "orvane");
    auto suite = preferences.openSuite("s").value();
    // Records the system calls made during one set. Every file created must use mode 0600, no
    // folder may appear in the helper's not-made-durable list, and at least one mkdirat must
    // succeed because config/orvane did not exist yet.
    orvane::testsupport::SystemCallRecording recording;
    ASSERT_TRUE(suite->set("k", 1));
    const auto calls = recording.calls();
    const auto creations = orvane::testsupport::creatingOpens(calls);
    ASSERT_FALSE(creations.empty());
    for (const auto& creation : creations)
        EXPECT_EQ(creation.mode, 0600u) << creation.path << " created with mode " << std::oct << creation.mode;
    EXPECT_EQ(orvane::testsupport::foldersNotMadeDurable(calls), std::vector<std::filesystem::path>{});
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
        return call.kind == orvane::testsupport::SystemCallKind::mkdirat && call.succeeded;
    }));
}

TEST(LinuxPreferences, FirstWriteRemovesLeftoversOfCrashedWritesAndNothingElse) {
    TemporaryDirectory dir;
    const auto folder = dir.path();
    writeFile(dir.path() / "victim", "not ours to remove");
    // Temporary names follow .s.json.tmp-<n>-<n>-<n>. Only this old regular file is expected to
    // go. The old link must stay without its target being touched, and a recent file, another
    // suite's file and a non-matching name must all stay.
    const auto leftover = folder / ".s.json.tmp-4242-0-123456";
    const auto link = folder / ".s.json.tmp-4242-1-654321";
    const auto underWay = folder / ".s.json.tmp-4243-0-111111";
    const auto otherSuite = folder / ".t.json.tmp-4242-0-123456";
    const auto otherName = folder / ".s.json.tmp-notes";
    writeFile(leftover, kStoredSuite);
    makeOld(leftover);
    std::filesystem::create_symlink(dir.path() / "victim", link);
    makeOld(link);
    writeFile(underWay, kStoredSuite); // changed after this process started
    writeFile(otherSuite, kStoredSuite);
    makeOld(otherSuite);
    writeFile(otherName, kStoredSuite);
    makeOld(otherName);

    LinuxPreferences preferences(folder);
    auto suite = preferences.openSuite("s").value();
    ASSERT_TRUE(suite->set("k", 1));

    // symlink_status checks the name itself, so a remaining link would also count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(leftover)));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(dir.path() / "victim"), "not ours to remove");
    for (const auto& kept : {underWay, otherSuite, otherName})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
}

TEST(LinuxPreferences, OnlyTheWritersOwnTemporaryNamesCountAsLeftovers) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // Accepted only as a dot, the suite's file name, ".tmp-" and exactly three non-empty numeric
    // fields joined by "-". An empty, missing, extra or non-numeric field, a missing dot, a longer
    // extension or another suite's name is rejected.
    const Case cases[] = {
        {".s.json.tmp-1-2-3", true},    {".s.json.tmp-1-2-", false},  {".s.json.tmp-1-2", false},
        {".s.json.tmp-1-2-3-4", false}, {".s.json.tmp-a-2-3", false}, {"s.json.tmp-1-2-3", false},
        {".s.jsonx.tmp-1-2-3", false},  {".t.json.tmp-1-2-3", false}, {".s.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAtomicTemporaryOf(c.name, "s.json"), c.temporary) << c.name;
}

TEST(LinuxPreferences, ConcurrentReadersSeeWholeValuesWhileAWriterWrites) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path());
    auto suite = preferences.openSuite("s").value();
    ASSERT_TRUE(suite->set("k", std::string(1000, 'a')));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto text = suite->string("k");
                // A read is torn if it is missing, not 1000 characters long, starts with neither
                // letter, or mixes letters. Each write replaces the whole value with 1000 copies
                // of one letter, 'b' on even rounds and 'a' on odd ones.
                if (!text || text->size() != 1000 || (text->front() != 'a' && text->front() != 'b') ||
                    text->find_first_not_of(text->front()) != std::string::npos)
                    ++torn;
            }
        });
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(suite->set("k", std::string(1000, i % 2 ? 'a' : 'b')));
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(LinuxPreferences, SameSuiteNameGivesOneStoreAndObserversHearChanges) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path());
    auto a = preferences.openSuite("s").value();
    auto b = preferences.openSuite("s").value();
    // Opening the same name twice returns the same object.
    EXPECT_EQ(a.get(), b.get());
    std::vector<std::string> keys;
    auto token = a->observe([&](const std::string& key) { keys.push_back(key); });
    ASSERT_TRUE(b->set("x", 1));
    ASSERT_TRUE(b->remove("x"));
    ASSERT_TRUE(b->remove("never"));
    // Setting and removing "x" each notify once. Removing a key that was never set succeeds but
    // notifies nobody.
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "x"}));
}

} // namespace
} // namespace orvane::platform::linux_host
