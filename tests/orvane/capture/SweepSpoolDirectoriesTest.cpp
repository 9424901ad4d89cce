/*
 * Checks sweepSpoolDirectories, which deletes capture spool files from each listed folder, given
 * the test world's boundary. CaptureSpoolTestWorld provides the spool folder, the boundary and a
 * well-formed spool name, and sweptFolderNames lists what survives a sweep. The tests cover which
 * names count as spool files and sweeping several folders in turn while skipping folders that
 * cannot be listed. They also check that a folder with too many entries is left untouched.
 */
#include "orvane/capture/SweepSpoolDirectories.h"

#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace orvane {
namespace {

std::set<std::string> sweptFolderNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(SweepSpoolDirectories, RemovesSpoolFilesOfBothFormsAndKeepsEverythingElse) {
    testsupport::CaptureSpoolTestWorld world;
    // One character of the namespace is overwritten with 'F', so the name built from it no longer
    // matches exactly and must survive the sweep.
    std::string upperNamespace = testsupport::kSpoolNamespace;
    upperNamespace[5] = 'F';
    // The older form, "capture-" followed by a UUID, is deleted alongside the current form.
    const std::string older = "capture-6f9619ff-8b86-d011-b42d-00c04fc964ff.pcm32";
    const std::string current = testsupport::spoolIdentity().fileName();
    const std::string noUuid = "capture-not-a-uuid.pcm32";
    const std::string upper = "capture-v2-" + upperNamespace + "-" + testsupport::kSpoolRequest + ".pcm32";
    for (const auto& name : {older, current, noUuid, upper, std::string("notes.txt")})
        world.writeSpool(name, {});

    const std::filesystem::path folders[] = {world.directory()};
    sweepSpoolDirectories(world.boundary(), folders);

    // Only the two recognised forms are gone; the name without a UUID, the altered namespace and
    // the unrelated file all stay.
    EXPECT_EQ(sweptFolderNames(world.directory()), (std::set<std::string>{noUuid, upper, "notes.txt"}));
}

TEST(SweepSpoolDirectories, SweepsEachFolderInTurnAndSkipsOnesItCannotList) {
    testsupport::CaptureSpoolTestWorld world;
    const auto older = world.directory().parent_path() / "capture_recovery_v1";
    const auto missing = world.directory().parent_path() / "missing";
    std::filesystem::create_directories(older);
    ::chmod(older.c_str(), 0700);
    testsupport::writeFile(older / testsupport::spoolIdentity().fileName(), "x");
    world.writeSpool(testsupport::spoolIdentity().fileName(), {});

    // The missing folder sits between two real ones, and failing to list it must not stop the
    // sweep of the folder after it.
    const std::filesystem::path folders[] = {older, missing, world.directory()};
    sweepSpoolDirectories(world.boundary(), folders);

    EXPECT_TRUE(sweptFolderNames(older).empty());
    EXPECT_TRUE(sweptFolderNames(world.directory()).empty());
}

TEST(SweepSpoolDirectories, AFolderOfMoreThan4096EntriesIsNotSweptAtAll) {
    testsupport::CaptureSpoolTestWorld world;
    world.writeSpool(testsupport::spoolIdentity().fileName(), {});
    // 5000 other files plus the spool file take the folder past 4096 entries.
    for (int i = 0; i < 5000; ++i)
        testsupport::writeFile(world.path("other-" + std::to_string(i)), "");

    const std::filesystem::path folders[] = {world.directory()};
    sweepSpoolDirectories(world.boundary(), folders);

    // The spool file survives because the whole folder is skipped, not swept up to some limit.
    EXPECT_TRUE(std::filesystem::exists(world.path(testsupport::spoolIdentity().fileName())));
}

} // namespace
} // namespace orvane
