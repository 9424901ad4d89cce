/*
 * Runs the boundary over the Linux file system, process and crypto ports instead of simulated
 * ones, so its checks meet real folders, the kernel's rename and a symbolic link standing in for
 * the temporary folder. The fixture builds a scratch tree, points the file system port at that
 * link, and writes an info file from which the process port takes the bundle identifier. The tests
 * then check three things: the derived private root, that the configured temporary link is
 * accepted while any other link is refused, and that a move without replacing fails with EEXIST
 * instead of overwriting.
 */
#include "orvane/foundation/PrivateFileBoundary.h"

#include "PrivateFileBoundaryTestSupport.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcess.h"

#include <gtest/gtest.h>

namespace {

using orvane::PrivateFileBoundary;
using Code = orvane::PrivateFileBoundaryErrorCode;
using namespace orvane::testsupport;
namespace linux_host = orvane::platform::linux_host;

// The boundary over the real ports: application support and a temporary folder reached through a symbolic link, as
// the platform's own temporary tree can be, and the kernel's exclusive rename.
class PrivateFileBoundaryOnLinuxPorts : public testing::Test {
protected:
    // Order matters: the link and the info file must exist before the ports are emplaced, and the
    // boundary is emplaced last from ports already in place; the optionals allow this construction
    // after the folders are made.
    PrivateFileBoundaryOnLinuxPorts()
        : base_(temporary_.path()), realTemporary_(base_ / "real-tmp"), linkedTemporary_(base_ / "tmp") {
        makeDirectory(realTemporary_);
        fs::create_directory_symlink(realTemporary_, linkedTemporary_);
        writeRaw(base_ / "app.info.json", R"({"CFBundleIdentifier":"com.varnel.dictation.dev"})");
        fileSystem_.emplace(std::vector<fs::path>{base_ / "data"}, linkedTemporary_);
        process_.emplace(base_ / "app.info.json");
        boundary_.emplace(*fileSystem_, *process_, crypto_);
    }

    // Declared before base_ on purpose, since members initialise in declaration order and base_ is
    // built from this directory's path.
    orvane::testsupport::TemporaryDirectory temporary_;
    fs::path base_;
    fs::path realTemporary_;
    fs::path linkedTemporary_;
    std::optional<linux_host::LinuxFileSystem> fileSystem_;
    std::optional<linux_host::LinuxProcess> process_;
    linux_host::LinuxCrypto crypto_;
    std::optional<PrivateFileBoundary> boundary_;
};

TEST_F(PrivateFileBoundaryOnLinuxPorts, PrivateRootFollowsTheBakedBundleIdentifier) {
    // The identifier in the info file selects the channel folder under the single support
    // directory given to the file system port.
    EXPECT_EQ(boundary_->privateRoot(), base_ / "data" / "Orvane DEV v2");
    const fs::path root = boundary_->privateRoot();
    boundary_->writeFileAtomically(std::string_view("x"), root / "diagnostics" / "evidence-v1", root);
    EXPECT_EQ(readFile(root / "diagnostics" / "evidence-v1"), "x");
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST_F(PrivateFileBoundaryOnLinuxPorts, RootUnderTheTemporaryFolderWorksInItsShortSpelling) {
    const fs::path root = linkedTemporary_ / "tavrin-instance-leases";
    boundary_->ensureDirectory(root, std::nullopt, true);
    orvane::FileHandle lease = boundary_->createFileForWriting(root / "lease", root);
    lease.writeAll(std::string_view("pid"));
    // Written through the link and read back through the real folder, the lease shows the link was
    // followed to the same place.
    EXPECT_EQ(readFile(realTemporary_ / "tavrin-instance-leases" / "lease"), "pid");
    // Any other link on the way is still refused.
    fs::create_directory_symlink(realTemporary_, base_ / "other-link");
    expectRefusal(Code::symbolicLink,
                  [&] { boundary_->ensureDirectory(base_ / "other-link" / "x", std::nullopt, true); });
}

TEST_F(PrivateFileBoundaryOnLinuxPorts, ExclusiveMoveNeverReplacesThroughTheKernel) {
    const fs::path root = base_ / "data" / "root";
    boundary_->writeFileAtomically(std::string_view("new"), root / "staged", root);
    boundary_->writeFileAtomically(std::string_view("old"), root / "final", root);
    expectRefusal(
        Code::ioFailure, [&] { boundary_->moveFileWithoutReplacing(root / "staged", root / "final", root); }, EEXIST);
    EXPECT_EQ(readFile(root / "final"), "old");
    boundary_->moveFileWithoutReplacing(root / "staged", root / "moved", root);
    EXPECT_EQ(readFile(root / "moved"), "new");
    EXPECT_FALSE(itemPresent(root / "staged"));
}

} // namespace
