/*
 * Tests HostAppVersionLookup, which turns a process identifier into the CFBundleShortVersionString
 * of its bundle's Info.plist, read through the simulated workspace. Any missing, empty or
 * non-string value gives "nil". Answers are cached per pid together with the bundle path and
 * launch date, so a relaunch forces a fresh read. The cache is emptied when a 65th entry is
 * needed. Helper launchWithInfo writes a plist for a new app, and infoReads counts plist reads.
 */
#include "orvane/injection/targeting/HostAppVersionLookup.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::PropertyValue;

class HostAppVersionLookupTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    HostAppVersionLookup lookup{desktop.workspace()};

    platform::sim::SimRunningApp& launchWithInfo(std::string name, std::optional<PropertyValue> shortVersion) {
        // The bundle identifier is "com.example." plus the name; tests pick distinct names so the
        // apps do not clash.
        auto& app = desktop.launch({.bundleIdentifier = "com.example." + name, .name = name});
        PropertyValue::Dictionary info{{"CFBundleIdentifier", PropertyValue("com.example." + name)}};
        if (shortVersion) {
            // The version key is written only when a value is given, so the plist can also lack
            // it.
            info.emplace("CFBundleShortVersionString", *shortVersion);
        }
        // Written at bundlePath/Contents/Info.plist; the dereference relies on the launch having
        // given the app a bundle path.
        desktop.workspace().setPropertyList(*app.bundlePath / "Contents/Info.plist", PropertyValue(info));
        return app;
    }
    std::size_t infoReads() { return desktop.callLog().count("workspace.readPropertyList"); }
};

TEST_F(HostAppVersionLookupTest, ReadsTheShortVersionFromAnotherBundlesInfoOncePerLaunch) {
    auto& app = launchWithInfo("Editor", PropertyValue("4.2.1"));
    EXPECT_EQ(lookup.versionToken(app.pid), "4.2.1");
    EXPECT_EQ(lookup.versionToken(app.pid), "4.2.1");
    // The second call is served from the cache.
    EXPECT_EQ(infoReads(), 1u);

    // Relaunched under the same identifier: a new launch date, so the file is read again.
    desktop.workspace().setPropertyList(
        *app.bundlePath / "Contents/Info.plist",
        PropertyValue(PropertyValue::Dictionary{{"CFBundleShortVersionString", PropertyValue("5.0")}}));
    // Only the launch date changes; the path is the same, so the new date alone forces the second
    // read.
    app.launchDate += 30s;
    EXPECT_EQ(lookup.versionToken(app.pid), "5.0");
    EXPECT_EQ(infoReads(), 2u);
}

TEST_F(HostAppVersionLookupTest, AnswersNilForWhatHasNoUsableVersion) {
    const struct {
        const char* name;
        std::optional<PropertyValue> version;
    } cases[] = {
        {"NoVersion", std::nullopt},
        {"EmptyVersion", PropertyValue(std::string())},
        {"NumericVersion", PropertyValue(std::int64_t{3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = launchWithInfo(c.name, c.version);
        EXPECT_EQ(lookup.versionToken(app.pid), "nil");
        EXPECT_EQ(lookup.versionToken(app.pid), "nil");
    }
    // Six calls but three reads, so "nil" answers are cached as well.
    EXPECT_EQ(infoReads(), 3u); // cached like any other token
    // Launched without a plist, so the read fails and the answer is "nil".
    auto& unreadable = desktop.launch({.bundleIdentifier = std::string("com.example.gone"), .name = "Gone"});
    EXPECT_EQ(lookup.versionToken(unreadable.pid), "nil");
    // The static parser alone, fed an empty dictionary, also gives "nil".
    EXPECT_EQ(HostAppVersionLookup::shortVersionToken(PropertyValue::Dictionary{}), "nil");
}

TEST_F(HostAppVersionLookupTest, KeepsNoEntryForMissingOrInvalidProcessIdentifiers) {
    for (const auto pid :
         {std::optional<std::int32_t>{}, std::optional<std::int32_t>{0}, std::optional<std::int32_t>{-1}}) {
        EXPECT_EQ(lookup.versionToken(pid), "nil");
    }
    EXPECT_EQ(lookup.cacheSize(), 0u);

    // A process that has exited: stored without location or launch date, which never matches again.
    EXPECT_EQ(lookup.versionToken(99999), "nil");
    EXPECT_EQ(lookup.versionToken(99999), "nil");
    // The second lookup replaces the entry under the same pid, so the size stays 1.
    EXPECT_EQ(lookup.cacheSize(), 1u);
}

TEST_F(HostAppVersionLookupTest, EmptiesTheCacheBeforeTheSixtyFifthProcess) {
    // 64 distinct pids with no process behind them, each stored as its own entry.
    for (std::int32_t pid = 20000; pid < 20064; ++pid) {
        static_cast<void>(lookup.versionToken(pid));
    }
    EXPECT_EQ(lookup.cacheSize(), 64u);
    // The 65th distinct pid empties the cache and then stores its own entry, leaving one.
    static_cast<void>(lookup.versionToken(30000));
    EXPECT_EQ(lookup.cacheSize(), 1u);
}

TEST(HostAppVersionLookupEntry, MatchesOnlyTheSameLaunchOfTheSameBundle) {
    const auto launched = std::chrono::system_clock::time_point(1000s);
    const HostAppVersionLookup::CacheEntry entry{std::filesystem::path("/Applications/A.app"), launched, "1"};
    EXPECT_TRUE(entry.matches(std::filesystem::path("/Applications/A.app"), launched));
    EXPECT_FALSE(entry.matches(std::filesystem::path("/Applications/B.app"), launched));
    // An entry with a path does not match a missing path, and a missing launch date does not match
    // either.
    EXPECT_FALSE(entry.matches(std::nullopt, launched));
    EXPECT_FALSE(entry.matches(std::filesystem::path("/Applications/A.app"), launched + 1s));
    EXPECT_FALSE(entry.matches(std::filesystem::path("/Applications/A.app"), std::nullopt));
    const HostAppVersionLookup::CacheEntry noBundle{std::nullopt, launched, "1"};
    // A missing path matches a missing path when the launch dates agree.
    EXPECT_TRUE(noBundle.matches(std::nullopt, launched));
    const HostAppVersionLookup::CacheEntry noLaunch{std::nullopt, std::nullopt, "1"};
    // An entry without a launch date matches nothing, not even another missing date.
    EXPECT_FALSE(noLaunch.matches(std::nullopt, std::nullopt));
}

} // namespace
} // namespace orvane
