/*
 * Tests the pieces of app process identity: trimming version texts to short ASCII tokens, building
 * a build identifier from the bundle dictionary, classifying where the bundle is installed, and
 * reading all of these from a simulated process. The last test checks that each installation
 * location's raw string parses back to that location. Bundle paths are classified through a
 * SimFileSystem rooted in a real temporary directory, so symbolic links created there are actually
 * followed. Each table-driven test prints the failing input with its expectation.
 */
#include "orvane/diagnostics/evidence/AppProcessIdentity.h"

#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

using Dictionary = platform::PropertyValue::Dictionary;

// A text is kept only if it is 1 to 64 characters drawn from ASCII letters, digits, '.', '+', '_'
// and '-'. A space, '/', non-ASCII letters, an empty string or no text at all are each refused.
TEST(AppProcessIdentity, VersionTextsAreShortAsciiTokens) {
    struct Case {
        std::optional<std::string> text;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"1.4.2", true},
        {"2026.07.23+dev_1-rc", true},
        {std::string(64, '7'), true},
        {std::string(65, '7'), false},
        {"", false},
        {"1.0 beta", false},
        {"1.0/2", false},
        {"версия1", false},
        {std::nullopt, false},
    };
    // The nullopt case reaches the function as an empty optional string_view, not as an empty
    // string, so both the "no text" path and the empty-text path are covered.
    for (const auto& c : cases) {
        const auto kept = boundedVersionString(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        EXPECT_EQ(kept.has_value(), c.kept) << c.text.value_or("<none>");
        // A kept text must come back unchanged. It is never trimmed or normalised, so a
        // 64-character run stays 64 characters.
        if (kept) {
            EXPECT_EQ(*kept, *c.text);
        }
    }
}

// The revision is joined to the bundle version only when it is 40 lower-case hex digits. From it,
// "412" and the shown revision give "412-0123456789ab".
TEST(AppProcessIdentity, BuildCarriesTheFirstTwelveDigitsOfAValidRevision) {
    const std::string revision = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        const char* name;
        Dictionary info;
        std::optional<std::string> build;
    };
    // A revision that is shorter, upper-case or not a string is dropped, and the version alone is
    // used. If the combined text is too long, the whole identifier is refused rather than falling
    // back: 60 digits plus "-" plus 12 digits is 73 characters, which is over the 64-character
    // token limit. A version that is missing, numeric or contains a space also yields nothing.
    const std::vector<Case> cases = {
        {"with revision", {{"CFBundleVersion", "412"}, {"TavrinSourceGitSHA", revision}}, "412-0123456789ab"},
        {"39-digit revision", {{"CFBundleVersion", "412"}, {"TavrinSourceGitSHA", revision.substr(1)}}, "412"},
        {"upper-case revision",
         {{"CFBundleVersion", "412"}, {"TavrinSourceGitSHA", "0123456789ABCDEF0123456789ABCDEF01234567"}},
         "412"},
        {"revision that is no text", {{"CFBundleVersion", "412"}, {"TavrinSourceGitSHA", 12}}, "412"},
        {"too long together",
         {{"CFBundleVersion", std::string(60, '1')}, {"TavrinSourceGitSHA", revision}},
         std::nullopt},
        {"no version", {{"TavrinSourceGitSHA", revision}}, std::nullopt},
        {"version as a number", {{"CFBundleVersion", 412}}, std::nullopt},
        {"bad version", {{"CFBundleVersion", "4 12"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appBuildIdentifier(c.info), c.build) << c.name;
    }
    // With no bundle dictionary at all, there is no build identifier.
    EXPECT_EQ(appBuildIdentifier(std::nullopt), std::nullopt);
}

TEST(AppProcessIdentity, InstallationLocationComesFromTheBundlePath) {
    testsupport::TemporaryDirectory directory;
    platform::sim::SimFileSystem fileSystem(directory.path());
    const auto home = directory.path() / "home";
    std::filesystem::create_directories(home);
    // The symlinked home checks that the user's Applications folder is recognised when the home
    // directory is given through a link to the real folder.
    std::filesystem::create_directory_symlink(home, directory.path() / "home-link");
    struct Case {
        std::filesystem::path bundle;
        std::filesystem::path home;
        InstallationLocation location;
    };
    // A path with an AppTranslocation component is classified as translocated even when it sits
    // under /Applications, so that test must win over the system-folder test. The bare
    // /Applications folder is "other", because the bundle has to lie inside it.
    const std::vector<Case> cases = {
        {"/Applications/Orvane.app", home, InstallationLocation::systemApplications},
        {home / "Applications/Orvane.app", home, InstallationLocation::userApplications},
        {home / "Applications/Orvane.app", directory.path() / "home-link", InstallationLocation::userApplications},
        {"/Volumes/Orvane/Orvane.app", home, InstallationLocation::mountedVolume},
        {"/private/var/folders/x/AppTranslocation/ABC/d/Orvane.app", home, InstallationLocation::appTranslocation},
        {"/Applications/AppTranslocation/Orvane.app", home, InstallationLocation::appTranslocation},
        {"/Applications", home, InstallationLocation::other},
        {"/opt/Orvane.app", home, InstallationLocation::other},
        {home / "Downloads/Orvane.app", home, InstallationLocation::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyInstallationLocation(c.bundle, c.home, fileSystem), c.location) << c.bundle;
    }
}

TEST(AppProcessIdentity, CurrentIdentityReadsTheProcessAndItsBundle) {
    testsupport::TemporaryDirectory directory;
    platform::sim::SimFileSystem fileSystem(directory.path());
    platform::sim::SimProcess process;
    const auto home = directory.path() / "home";
    std::filesystem::create_directories(home / "Applications/Orvane.app");
    // The process reports its bundle through a symlink, which must resolve to home/Applications
    // for the location to be userApplications.
    std::filesystem::create_directory_symlink(home / "Applications/Orvane.app", directory.path() / "bundle-link");
    process.setHomeDirectory(home);
    process.setBundlePath(directory.path() / "bundle-link");
    process.setProcessId(4242);
    process.setInfoValue("CFBundleShortVersionString", platform::PropertyValue("1.4.2"));
    process.setInfoValue("CFBundleVersion", platform::PropertyValue("412"));

    EXPECT_EQ(currentAppProcessIdentity(process, fileSystem),
              (AppProcessIdentity{4242, "1.4.2", "412", InstallationLocation::userApplications}));

    // A process id of 0, a short version stored as a number, and a bundle path that does not exist
    // give nullopt, nullopt and other. Meanwhile the untouched "412" build still comes through, so
    // each field fails on its own.
    process.setProcessId(0);
    process.setInfoValue("CFBundleShortVersionString", platform::PropertyValue(1.4));
    process.setBundlePath(directory.path() / "gone.app");
    EXPECT_EQ(currentAppProcessIdentity(process, fileSystem),
              (AppProcessIdentity{std::nullopt, std::nullopt, "412", InstallationLocation::other}));
}

TEST(InstallationLocation, RawValuesReadBack) {
    for (const auto location :
         {InstallationLocation::systemApplications, InstallationLocation::userApplications,
          InstallationLocation::mountedVolume, InstallationLocation::appTranslocation, InstallationLocation::other}) {
        // Every location must survive a round trip through its raw string.
        EXPECT_EQ(installationLocationFromRaw(rawValue(location)), location);
    }
    EXPECT_EQ(rawValue(InstallationLocation::appTranslocation), "app_translocation");
    // Parsing raw strings is case-sensitive, so a differently capitalised spelling is rejected.
    EXPECT_EQ(installationLocationFromRaw("App_Translocation"), std::nullopt);
}

} // namespace
} // namespace orvane
