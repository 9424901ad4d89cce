#include "platform/linux/LinuxPreferences.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

using orvane::testing::readFile;
using orvane::testing::TemporaryDirectory;
using orvane::testing::writeFile;

TEST(LinuxPreferences, EveryValueTypeRoundTripsThroughTheFile) {
    TemporaryDirectory dir;
    const PropertyValue::Dictionary nested{{"$type", PropertyValue("not a tag")}, {"n", PropertyValue(1)}};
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
    EXPECT_EQ(suite->integer("integralReal"), std::nullopt);
}

TEST(LinuxPreferences, FileIsPrivateAndLeavesNoTemporaryBehind) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path() / "orvane");
    auto suite = preferences.openSuite("s").value();
    ASSERT_TRUE(suite->set("k", "v"));
    ASSERT_TRUE(suite->remove("k"));
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() / "orvane" / "s.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path() / "orvane").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path() / "orvane"))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(LinuxPreferences, UnsafeSuiteNamesAreRefused) {
    TemporaryDirectory dir;
    LinuxPreferences preferences(dir.path());
    for (const char* name : {"", "../escape", "a/b", ".hidden", "white space"}) {
        auto suite = preferences.openSuite(name);
        ASSERT_FALSE(suite) << name;
        EXPECT_EQ(suite.error().code(), PreferencesErrorCode::suiteRefused);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LinuxPreferences, DamagedFileRefusesTheSuiteAndIsLeftUntouched) {
    struct Case {
        const char* content;
        PreferencesErrorCode code;
    };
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
    EXPECT_EQ(suite->integer("k"), 5);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "s.json"));
    // Once the obstacle is gone the next write makes the whole suite durable, the earlier value included.
    std::filesystem::remove(dir.path() / "s.json");
    ASSERT_TRUE(suite->set("other", 1));
    LinuxPreferences reopened(dir.path());
    EXPECT_EQ(reopened.openSuite("s").value()->integer("k"), 5);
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
    EXPECT_EQ(a.get(), b.get());
    std::vector<std::string> keys;
    auto token = a->observe([&](const std::string& key) { keys.push_back(key); });
    ASSERT_TRUE(b->set("x", 1));
    ASSERT_TRUE(b->remove("x"));
    ASSERT_TRUE(b->remove("never"));
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "x"}));
}

} // namespace
} // namespace orvane::platform::linux_host
