#include "platform/Preferences.h"

#include "platform/linux/LinuxPreferences.h"
#include "platform/sim/SimPreferences.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSuiteName = "com.varnel.dictation.contract";

// The simulated store: in memory, and it outlives a run of the application.
struct SimPreferencesWorld {
    static constexpr std::string_view kName = "Sim";
    sim::SimPreferences preferences;

    Preferences& port() { return preferences; }
    std::string refusedName() {
        preferences.refuseSuite("../outside");
        return "../outside";
    }
    // Changes of the suite from now on cannot be made durable.
    void loseDurability() { preferences.suite(kSuiteName)->setWritesFail(true); }
    // The store as the next run of the application opens it.
    Preferences& relaunched() { return preferences; }
};

// Real JSON files in a temporary folder.
struct LinuxPreferencesWorld {
    static constexpr std::string_view kName = "Linux";
    testsupport::TemporaryDirectory directory;
    std::filesystem::path folder = directory.path() / "config";
    linux_host::LinuxPreferences preferences{folder};
    std::optional<linux_host::LinuxPreferences> next;

    Preferences& port() { return preferences; }
    // A name that cannot be a file name in the folder.
    std::string refusedName() { return "../outside"; }
    // The folder's place is taken by a file, so no suite file can be written (whoever runs the test, root included).
    void loseDurability() { testsupport::writeFile(folder, "not a folder"); }
    Preferences& relaunched() {
        next.emplace(folder);
        return *next;
    }
};

// What an observer saw: the key, the value it read back at that moment, and the thread it ran on.
struct HeardChange {
    std::string key;
    std::optional<PropertyValue> value;
    std::thread::id thread;
    friend bool operator==(const HeardChange&, const HeardChange&) = default;
};

template <class World>
class PreferencesContract : public ::testing::Test {
protected:
    World world;

    std::shared_ptr<PreferencesSuite> open(Preferences& preferences) {
        auto suite = preferences.openSuite(kSuiteName);
        if (!suite)
            ADD_FAILURE() << suite.error().what();
        return suite.value_or(nullptr);
    }
};

using PreferencesImplementations = ::testing::Types<SimPreferencesWorld, LinuxPreferencesWorld>;
TYPED_TEST_SUITE(PreferencesContract, PreferencesImplementations, testsupport::ImplementationName);

TYPED_TEST(PreferencesContract, AbsentKeyReadsAsNothingAndRemovingItChangesNothing) {
    auto suite = this->open(this->world.port());
    ASSERT_TRUE(suite);
    int changes = 0;
    auto token = suite->observe([&](const std::string&) { ++changes; });

    EXPECT_EQ(suite->object("missing"), std::nullopt);
    EXPECT_FALSE(suite->hasObject("missing"));
    EXPECT_EQ(suite->boolValue("missing"), std::nullopt);
    EXPECT_EQ(suite->string("missing"), std::nullopt);
    EXPECT_TRUE(suite->remove("missing"));
    EXPECT_TRUE(suite->snapshot().empty());
    EXPECT_EQ(changes, 0);
}

TYPED_TEST(PreferencesContract, EveryKindOfValueReadsBackExactlyAfterARelaunch) {
    using Data = PropertyValue::Data;
    using Array = PropertyValue::Array;
    using Dictionary = PropertyValue::Dictionary;
    const PropertyValue::Date date{std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123'456'789)};
    const PropertyValue::Dictionary stored{
        {"false", false},
        {"true", true},
        {"zero", 0},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"whole real", 1.0}, // stays a real, never turns into an integer
        {"tiny real", -2.5e-300},
        {"empty text", ""},
        {"text", "Привет, \"мир\" \\ \n\t"},
        {"bytes", Data{0x00, 0xff, 0x00, 0x0a}},
        {"empty bytes", Data{}},
        {"date", date},
        {"array", Array{1, "two", Array{3.5}, Dictionary{}}},
        {"empty array", Array{}},
        // A dictionary shaped like an encoded value must come back as that dictionary.
        {"look-alike", Dictionary{{"$type", "data"}, {"base64", "AA=="}}},
        {"", "the empty key"},
        {"ключ", "a key outside ASCII"},
    };

    auto suite = this->open(this->world.port());
    ASSERT_TRUE(suite);
    for (const auto& [key, value] : stored) {
        auto written = suite->set(key, value);
        ASSERT_TRUE(written) << key << ": " << written.error().what();
        EXPECT_EQ(suite->object(key), value) << key;
    }

    auto reopened = this->open(this->world.relaunched());
    ASSERT_TRUE(reopened);
    for (const auto& [key, value] : stored)
        EXPECT_EQ(reopened->object(key), value)
            << key << " came back as " << reopened->object(key).value_or("<absent>").debugDescription();
    EXPECT_EQ(reopened->snapshot(), stored);
}

TYPED_TEST(PreferencesContract, OpeningANameTwiceGivesTheOneSuite) {
    auto first = this->open(this->world.port());
    auto second = this->open(this->world.port());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first, second);
    ASSERT_TRUE(first->set("shared", 7));
    EXPECT_EQ(second->integer("shared"), 7);
}

TYPED_TEST(PreferencesContract, ObserversHearEachChangeOnTheChangingThreadAndMayReadTheSuite) {
    auto suite = this->open(this->world.port());
    ASSERT_TRUE(suite);
    std::vector<HeardChange> heard;
    auto token = suite->observe([&](const std::string& key) {
        // Reading here would deadlock if the suite notified under its lock.
        heard.push_back({key, suite->object(key), std::this_thread::get_id()});
    });

    std::thread::id writer;
    std::thread([&] {
        writer = std::this_thread::get_id();
        ASSERT_TRUE(suite->set("volume", 3));
    }).join();
    const auto self = std::this_thread::get_id();
    ASSERT_TRUE(suite->set("volume", 3)); // the same value again is still a change
    ASSERT_TRUE(suite->remove("volume"));
    ASSERT_TRUE(suite->remove("volume")); // already absent: no change
    token.reset();
    ASSERT_TRUE(suite->set("volume", 4));

    std::vector<HeardChange> expected{
        {"volume", 3, writer},
        {"volume", 3, self},
        {"volume", std::nullopt, self},
    };
    EXPECT_EQ(heard, expected);
}

TYPED_TEST(PreferencesContract, RefusedSuiteNameFailsWithSuiteRefused) {
    auto suite = this->world.port().openSuite(this->world.refusedName());
    ASSERT_FALSE(suite);
    EXPECT_EQ(suite.error().code(), PreferencesErrorCode::suiteRefused);
}

TYPED_TEST(PreferencesContract, ChangeThatCannotBeMadeDurableFailsYetHoldsForThisProcess) {
    auto suite = this->open(this->world.port());
    ASSERT_TRUE(suite);
    std::vector<std::string> heard;
    auto token = suite->observe([&](const std::string& key) { heard.push_back(key); });
    this->world.loseDurability();

    auto written = suite->set("language", "ru");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), PreferencesErrorCode::writeFailed);
    EXPECT_EQ(suite->string("language"), "ru");

    auto removed = suite->remove("language");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code(), PreferencesErrorCode::writeFailed);
    EXPECT_FALSE(suite->hasObject("language"));
    EXPECT_EQ(heard, (std::vector<std::string>{"language", "language"}));
}

} // namespace
} // namespace orvane::platform
