/*
 * Checks the installation policy: how the running bundle's source is read (canonical path,
 * translocation, read-only volume), what help reason that source gives, and when a copy in the
 * applications folder counts as installed. The fixture makes a temporary Applications folder and a
 * running bundle under Downloads, both canonicalised, so expected paths compare equal to the
 * resolved paths the policy returns. installCopy plants a bundle with an Info property list in the
 * simulated workspace and an owner-executable file under Contents/MacOS. installedCopy calls
 * installedCopyURL with the expected identifier unless a test passes another one or none.
 */
#include "orvane/shell/runtime/AppInstallationPolicy.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Policy = AppInstallationPolicy;
using platform::PropertyValue;

class AppInstallationPolicyTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = folder.path()}};
    // Initialised in declaration order after desktop; makeFolder only uses folder, which is
    // declared earlier.
    fs::path applications = makeFolder("Applications");
    fs::path running = makeFolder("Downloads/Orvane.app");

    fs::path makeFolder(const std::string& relative) {
        fs::create_directories(folder.path() / relative);
        // canonical resolves every link in the path, including any in the temporary directory
        // itself, so results compare equal to the policy's resolved paths.
        return fs::canonical(folder.path() / relative);
    }

    // A copy in the applications folder with the given Info values and executable.
    fs::path installCopy(const std::string& bundleName, PropertyValue::Dictionary info,
                         const std::string& executableName = "Orvane") {
        const auto copy = applications / bundleName;
        // The file is planted under executableName, which matches the Info's CFBundleExecutable
        // unless a case passes a different name to make them differ.
        const auto executable = copy / "Contents" / "MacOS" / executableName;
        fs::create_directories(executable.parent_path());
        testsupport::writeFile(executable, "#!/bin/sh\n");
        // owner_all gives the owner read, write and execute, so the file passes the permission
        // check unless a case takes execute away.
        fs::permissions(executable, fs::perms::owner_all);
        // The Info list exists only in the simulated workspace, not on disk; a case that never
        // calls this has no Info at all.
        desktop.workspace().setPropertyList(copy / "Contents" / "Info.plist", PropertyValue(std::move(info)));
        return copy;
    }

    // The smallest Info that is accepted: the expected identifier and an executable named like the
    // planted file.
    static PropertyValue::Dictionary validInfo() {
        return {{"CFBundleIdentifier", PropertyValue(std::string("com.varnel.dictation"))},
                {"CFBundleExecutable", PropertyValue(std::string("Orvane"))}};
    }

    std::optional<fs::path> installedCopy(const fs::path& bundle,
                                          std::optional<std::string_view> identifier = "com.varnel.dictation") {
        // The identifier defaults to the expected one; passing nullopt leaves nothing to match
        // against.
        return Policy::installedCopyURL(desktop.workspace(), desktop.fileSystem(), bundle, identifier, applications);
    }
};

TEST_F(AppInstallationPolicyTest, TheSourceOfAnUnresolvablePathIsUnknownAndStopsNothing) {
    // A path that does not exist cannot be resolved, so the source stays default-built and gives
    // no help reason.
    desktop.process().setBundlePath(folder.path() / "missing" / "Orvane.app");
    const auto source = Policy::currentSource(desktop.process(), desktop.fileSystem());
    EXPECT_EQ(source, Policy::Source{});
    EXPECT_EQ(Policy::helpReason(source), std::nullopt);
}

TEST_F(AppInstallationPolicyTest, TheSourceResolvesLinksAndReadsTranslocationAndTheVolume) {
    // A folder with a whole AppTranslocation component, reached through a symbolic link: the
    // source reports the link's resolved target, not the link.
    const auto translocated = makeFolder("private/var/AppTranslocation/X1/d/Orvane.app");
    fs::create_directory_symlink(translocated, folder.path() / "link.app");
    desktop.process().setBundlePath(folder.path() / "link.app");
    desktop.fileSystem().setVolumeReadOnly(translocated, true);
    EXPECT_EQ(Policy::currentSource(desktop.process(), desktop.fileSystem()),
              (Policy::Source{.canonicalPath = translocated.string(), .isTranslocated = true, .isReadOnly = true}));

    desktop.process().setBundlePath(running);
    // An unknown volume state stays nullopt rather than being read as writable.
    desktop.fileSystem().setVolumeReadOnly(running, std::nullopt);
    EXPECT_EQ(Policy::currentSource(desktop.process(), desktop.fileSystem()),
              (Policy::Source{.canonicalPath = running.string(), .isTranslocated = false, .isReadOnly = std::nullopt}));
}

TEST_F(AppInstallationPolicyTest, TranslocationWinsOverAReadOnlyVolumeAndAnUnknownVolumeIsNoReason) {
    struct Case {
        bool translocated;
        std::optional<bool> readOnly;
        std::optional<Policy::HelpReason> reason;
    };
    // Each row gives translocated, read-only (or unknown), and the expected reason. Translocation
    // gives its reason whatever the volume state; without it, only a volume known to be read-only
    // gives one.
    const Case cases[] = {
        {true, true, Policy::HelpReason::translocated},
        {true, std::nullopt, Policy::HelpReason::translocated},
        {false, true, Policy::HelpReason::readOnly},
        {false, false, std::nullopt},
        {false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            Policy::helpReason({.canonicalPath = "/x", .isTranslocated = c.translocated, .isReadOnly = c.readOnly}),
            c.reason);
}

TEST_F(AppInstallationPolicyTest, OnlyAWholeTranslocationComponentCounts) {
    // The component must match exactly. Dot and dot-dot segments around it still leave a real
    // AppTranslocation component, while AppTranslocationX never matches.
    EXPECT_TRUE(Policy::isTranslocatedPath("/private/var/folders/AppTranslocation/ABC/d/Orvane.app"));
    EXPECT_TRUE(Policy::isTranslocatedPath("/a/./AppTranslocation/../AppTranslocation/b"));
    EXPECT_FALSE(Policy::isTranslocatedPath("/private/var/AppTranslocationX/Orvane.app"));
    EXPECT_FALSE(Policy::isTranslocatedPath("/Applications/Orvane.app"));
}

TEST_F(AppInstallationPolicyTest, AValidCopyInTheApplicationsFolderIsFoundUnderTheRunningBundlesName) {
    const auto copy = installCopy("Orvane.app", validInfo());
    // The copy is looked up under the running bundle's file name. With no identifier to match, the
    // same copy is refused.
    EXPECT_EQ(installedCopy(running), copy);
    EXPECT_EQ(installedCopy(running, std::nullopt), std::nullopt);

    // Renamed by the user: looked for under the new name only.
    const auto renamed = makeFolder("Downloads/Orvane Dictation.app");
    EXPECT_EQ(installedCopy(renamed), std::nullopt);
}

TEST_F(AppInstallationPolicyTest, TheRunningCopyItselfIsNoInstalledCopyAlsoThroughALink) {
    const auto copy = installCopy("Orvane.app", validInfo());
    // A copy whose resolved path is the running bundle itself is not an installed copy, even when
    // the bundle is reached through a link that resolves to it.
    EXPECT_EQ(installedCopy(copy), std::nullopt);
    fs::create_directories(folder.path() / "linked");
    fs::create_directory_symlink(copy, folder.path() / "linked" / "Orvane.app");
    EXPECT_EQ(installedCopy(folder.path() / "linked" / "Orvane.app"), std::nullopt);
}

TEST_F(AppInstallationPolicyTest, ACopyWithTheWrongInfoOrExecutableIsNotFound) {
    // Each case under its own bundle name, so that nothing of one case is seen by the next.
    struct Case {
        const char* label;
        // plant builds one faulty copy under the given name; the loop then looks it up as if it
        // were running from Downloads under that name.
        std::function<void(const std::string& name)> plant;
    };
    auto plistOf = [&](const std::string& name) { return applications / name / "Contents" / "Info.plist"; };
    auto macosOf = [&](const std::string& name) { return applications / name / "Contents" / "MacOS"; };
    const Case cases[] = {
        {"another bundle identifier",
         [&](const std::string& name) {
             auto info = validInfo();
             info["CFBundleIdentifier"] = PropertyValue(std::string("com.example.other"));
             installCopy(name, info);
         }},
        {"no Info file", [&](const std::string& name) { fs::create_directories(macosOf(name)); }},
        {"a malformed Info file",
         [&](const std::string& name) {
             installCopy(name, validInfo());
             desktop.workspace().setPropertyListMalformed(plistOf(name));
         }},
        {"an array at the top",
         [&](const std::string& name) {
             installCopy(name, validInfo());
             desktop.workspace().setPropertyList(plistOf(name), PropertyValue(PropertyValue::Array{}));
         }},
        {"an identifier that is no text",
         [&](const std::string& name) {
             auto info = validInfo();
             info["CFBundleIdentifier"] = PropertyValue(true);
             installCopy(name, info);
         }},
        {"an executable outside its folder through a link",
         [&](const std::string& name) {
             // The Info names the executable Orvane, but the real file is named Real, so that the
             // Orvane entry can be a link to a file outside the bundle.
             installCopy(name, validInfo(), "Real");
             testsupport::writeFile(folder.path() / "outside", "#!/bin/sh\n");
             fs::permissions(folder.path() / "outside", fs::perms::owner_all);
             fs::create_symlink(folder.path() / "outside", macosOf(name) / "Orvane");
         }},
        {"an executable that is a folder",
         [&](const std::string& name) {
             // Same arrangement, but the Orvane entry under MacOS is a folder while the real file
             // is named Real.
             installCopy(name, validInfo(), "Real");
             fs::create_directories(macosOf(name) / "Orvane");
         }},
        {"an executable without execute permission",
         [&](const std::string& name) {
             installCopy(name, validInfo());
             // The owner keeps read and write but loses execute.
             fs::permissions(macosOf(name) / "Orvane", fs::perms::owner_read | fs::perms::owner_write);
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "Copy" + std::to_string(index++) + ".app";
        c.plant(name);
        // Creates a running bundle of the same name under Downloads, because the lookup goes by
        // the running bundle's name.
        EXPECT_EQ(installedCopy(makeFolder("Downloads/" + name)), std::nullopt);
    }
}

TEST_F(AppInstallationPolicyTest, ExecutableNamesThatCouldLeaveTheFolderAreRefused) {
    int index = 0;
    // Each name is empty, a dot segment, or contains a separator, so joined to MacOS it is not a
    // single direct child of that folder. The planted file is still named Orvane, so the copy is
    // refused because of the name alone.
    for (const char* executableName : {"", ".", "..", "../Orvane", "MacOS/Orvane"}) {
        SCOPED_TRACE(executableName);
        const std::string name = "Named" + std::to_string(index++) + ".app";
        auto info = validInfo();
        info["CFBundleExecutable"] = PropertyValue(std::string(executableName));
        installCopy(name, info);
        EXPECT_EQ(installedCopy(makeFolder("Downloads/" + name)), std::nullopt);
    }
}

} // namespace
} // namespace orvane
