/*
 * Covers PrivateFileBoundary's pure helpers and the directory walk that opens a folder chain
 * towards a target. The plain tests fix the path rules: containment compares whole raw components,
 * standardisation is lexical, and errors compare by code and errno. The walk tests expect links
 * and non-folders to be refused at any point on the way, folders below the root to be created or
 * repaired to 0700 while those above are left alone, and each call to resolve its way anew. The
 * root tests derive the private root from the bundle identifier, and a death test shows that an
 * unknown identifier stops the process.
 */
#include "PrivateFileBoundaryTestSupport.h"

#include <cerrno>

using orvane::PrivateFileBoundary;
using orvane::PrivateFileBoundaryError;
using Code = orvane::PrivateFileBoundaryErrorCode;
using namespace orvane::testsupport;

namespace {

// One containment expectation: a raw path, a raw root, and whether the first lies within the
// second.
struct ContainmentCase {
    const char* path;
    const char* root;
    bool within;
};

TEST(PrivateFileBoundary, ContainmentComparesWholeComponents) {
    const ContainmentCase cases[] = {
        {"/a/b", "/a/b", true},      // a path is within itself
        {"/a/b/c/d", "/a/b", true},  //
        {"/a/b/", "/a/b", true},     // a trailing separator adds no component
        {"/a/bc", "/a/b", false},    // a sibling whose name extends the root's
        {"/a", "/a/b", false},       // shorter than the root
        {"/x/b/c", "/a/b", false},   //
        {"/a/b/../c", "/a/b", true}, // not standardised here: the raw components are compared
        {"a/b/c", "/a/b", false},    // relative against absolute
        {"/anything", "", false},    // an empty root contains nothing
        {"/a/b", "/", true},
    };
    for (const ContainmentCase& c : cases) {
        // Streams the path and the root so a failing case names itself.
        EXPECT_EQ(PrivateFileBoundary::isWithinRoot(c.path, c.root), c.within) << c.path << " in " << c.root;
    }
}

TEST(PrivateFileBoundary, StandardisationRemovesDotsAndTrailingSeparatorsWithoutResolvingLinks) {
    // Standardisation is lexical: .. at the top stays at /, while a relative path keeps the
    // leading .. it cannot cancel, so a/../../b becomes ../b.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b", "/a/b"}, {"/a/b/../c", "/a/c"}, {"/a/b/", "/a/b"},
        {"/a//b", "/a/b"},  {"/..", "/"},          {"/a/../..", "/"},
        {"/", "/"},         {"a/../../b", "../b"}, {"/a/b/c/../../..", "/"}};
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(PrivateFileBoundary::standardized(input).string(), expected) << input;
    }
}

TEST(PrivateFileBoundary, ErrorsAreEqualByCodeAndByErrnoForIoFailures) {
    // Two ioFailures are equal only when their errno matches too; an ENOENT ioFailure counts as a
    // missing item, but missingParent does not.
    EXPECT_EQ(PrivateFileBoundaryError::ioFailure(ENOENT), PrivateFileBoundaryError::ioFailure(ENOENT));
    EXPECT_FALSE(PrivateFileBoundaryError::ioFailure(ENOENT) == PrivateFileBoundaryError::ioFailure(EEXIST));
    EXPECT_EQ(PrivateFileBoundaryError(Code::wrongOwner), PrivateFileBoundaryError(Code::wrongOwner));
    EXPECT_FALSE(PrivateFileBoundaryError(Code::wrongOwner) == PrivateFileBoundaryError(Code::symbolicLink));
    EXPECT_TRUE(PrivateFileBoundaryError::ioFailure(ENOENT).isMissingItem());
    EXPECT_FALSE(PrivateFileBoundaryError(Code::missingParent).isMissingItem());
}

class PrivateFileBoundaryWalk : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryWalk, OpeningTheRootItselfRepairsItsMode) {
    ::chmod(root_.c_str(), 0755);
    // Opening the chain with the root itself as target tightens its 0755 to 0700.
    const orvane::FileDescriptor descriptor = boundary_.openDirectoryChain(root_, root_, false);
    EXPECT_TRUE(descriptor.isOpen());
    EXPECT_EQ(modeOf(root_), 0700u);
}

TEST_F(PrivateFileBoundaryWalk, FolderBelowTheRootIsRepairedButFoldersAboveAreLeftAlone) {
    ::chmod(base_.c_str(), 0755);
    makeDirectory(root_ / "inner", 0755);
    boundary_.ensureDirectory(root_ / "inner", root_, false);
    EXPECT_EQ(modeOf(root_ / "inner"), 0700u);
    // base_ lies above the root, so its 0755 is left as is, while inner below the root is
    // repaired.
    EXPECT_EQ(modeOf(base_), 0755u);
}

TEST_F(PrivateFileBoundaryWalk, CreatingADeepFolderMakesEveryMissingLevelPrivate) {
    const fs::path deepRoot = base_ / "missing-root";
    // The root itself is missing here and is created too, as is every level, each at 0700.
    boundary_.ensureDirectory(deepRoot / "a" / "b" / "c", deepRoot, true);
    for (const fs::path& level : {deepRoot, deepRoot / "a", deepRoot / "a" / "b", deepRoot / "a" / "b" / "c"}) {
        EXPECT_EQ(modeOf(level), 0700u) << level;
    }
}

TEST_F(PrivateFileBoundaryWalk, MissingFolderWithoutCreationIsMissingParent) {
    // Without creation, a missing folder is missingParent and nothing is made along the way.
    expectError(Code::missingParent, [&] { boundary_.openDirectoryChain(root_ / "absent" / "deeper", root_, false); });
    EXPECT_FALSE(itemPresent(root_ / "absent"));
}

TEST_F(PrivateFileBoundaryWalk, RefusesWhatIsNotAPrivateFolderAnywhereOnTheWay) {
    makeDirectory(base_ / "elsewhere");
    makeDirectory(root_ / "real");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    fs::create_directory_symlink(base_, base_ / "up");
    writeRaw(root_ / "file", "x");
    writeRaw(base_ / "plain", "x");

    struct Case {
        const char* label;
        fs::path directory;
        fs::path root;
        Code expected;
    };
    // Links below, at and above the root are refused, as is a file in place of a folder on either
    // side of the root; "/" as a root, a name that only extends the root's, a climb out and
    // relative paths are all outsidePrivateRoot.
    const Case cases[] = {
        {"link below the root", root_ / "link" / "x", root_, Code::symbolicLink},
        {"the link itself", root_ / "link", root_, Code::symbolicLink},
        {"link above the root", base_ / "up" / "root", base_ / "up" / "root", Code::symbolicLink},
        {"file in place of a folder", root_ / "file" / "x", root_, Code::unexpectedFileType},
        {"file in place of a folder above the root", base_ / "plain" / "root" / "x", base_ / "plain" / "root",
         Code::unexpectedFileType},
        {"the file system root", "/", "/", Code::outsidePrivateRoot},
        {"sibling extending the root's name", base_ / "rootx", root_, Code::outsidePrivateRoot},
        {"climbing out with ..", root_ / ".." / "elsewhere", root_, Code::outsidePrivateRoot},
        {"relative path", "relative/dir", "relative", Code::outsidePrivateRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectError(c.expected, [&] { boundary_.openDirectoryChain(c.directory, c.root, true); });
    }
    // None of the refused walks created anything through the link into real.
    EXPECT_FALSE(itemPresent(root_ / "real" / "x"));
}

TEST_F(PrivateFileBoundaryWalk, ResolvesTheWayAboveTheRootAfreshOnEveryOperation) {
    // A folder above the root that was fine for one operation and is then swapped for a link is refused by the next:
    // nothing of an earlier resolution is reused.
    const fs::path parent = base_ / "parent";
    const fs::path root = parent / "root";
    boundary_.ensureDirectory(root / "inner", root, true);
    EXPECT_TRUE(boundary_.openDirectoryChain(root / "inner", root, false).isOpen());

    makeDirectory(base_ / "decoy");
    makeDirectory(base_ / "decoy" / "root");
    makeDirectory(base_ / "decoy" / "root" / "inner");
    // The parent is swapped for a link to a decoy holding the same names, so only a walk that
    // resolves afresh can notice.
    fs::rename(parent, base_ / "moved-away");
    fs::create_directory_symlink(base_ / "decoy", parent);
    expectError(Code::symbolicLink, [&] { boundary_.openDirectoryChain(root / "inner", root, false); });
    expectError(Code::symbolicLink, [&] { boundary_.ensureDirectory(root / "fresh", root, true); });
    // The refused creation made nothing inside the decoy.
    EXPECT_FALSE(itemPresent(base_ / "decoy" / "root" / "fresh"));
}

TEST_F(PrivateFileBoundaryWalk, FolderOfAnotherUserIsWrongOwnerEvenWithTheRightMode) {
    makeDirectory(root_ / "foreign");
    // Giving a folder away needs the superuser, so the test skips when that fails.
    if (!giveToAnotherUser(root_ / "foreign")) {
        GTEST_SKIP() << "needs the superuser to give a folder away";
    }
    expectError(Code::wrongOwner, [&] { boundary_.ensureDirectory(root_ / "foreign", root_, false); });
    expectError(Code::wrongOwner, [&] { boundary_.ensureDirectory(root_ / "foreign" / "x", root_, true); });
    // The refusal comes before creating anything inside the foreign folder.
    EXPECT_FALSE(itemPresent(root_ / "foreign" / "x"));
}

TEST_F(PrivateFileBoundaryWalk, ParentOpeningNeedsANameForTheLastComponent) {
    // Each path lacks a final name to open its parent for: a trailing .., a trailing separator, a
    // trailing ., or a bare name with no absolute parent.
    for (const fs::path& path : {fs::path(root_.string() + "/a/.."), fs::path(root_.string() + "/a/"),
                                 fs::path(root_.string() + "/a/."), fs::path("name-only")}) {
        SCOPED_TRACE(path.string());
        expectError(Code::outsidePrivateRoot, [&] { boundary_.openParentDirectory(path, root_, false); });
    }
    // A plain child returns an open descriptor for its parent along with the last component.
    auto [descriptor, name] = boundary_.openParentDirectory(root_ / "entry.json", root_, false);
    EXPECT_TRUE(descriptor.isOpen());
    EXPECT_EQ(name, "entry.json");
}

TEST_F(PrivateFileBoundaryWalk, FileValidationRepairsOnlyWhenAsked) {
    writeRaw(root_ / "loose", "x", 0644);
    const orvane::FileDescriptor directory = boundary_.openDirectoryChain(root_, root_, false);
    // With repair off, a loose file is reported as insecurePermissions and keeps its 0644; with
    // repair on, it becomes 0600.
    expectError(Code::insecurePermissions,
                [&] { PrivateFileBoundary::validateExistingFile("loose", directory.get(), false); });
    EXPECT_EQ(modeOf(root_ / "loose"), 0644u);
    PrivateFileBoundary::validateExistingFile("loose", directory.get(), true);
    EXPECT_EQ(modeOf(root_ / "loose"), 0600u);
}

TEST_F(PrivateFileBoundaryWalk, FileValidationRefusesLinksFoldersForeignFilesAndAbsentNames) {
    writeRaw(root_ / "target", "x");
    fs::create_symlink(root_ / "target", root_ / "alias");
    makeDirectory(root_ / "folder");
    const orvane::FileDescriptor directory = boundary_.openDirectoryChain(root_, root_, false);
    expectError(Code::symbolicLink, [&] { PrivateFileBoundary::validateExistingFile("alias", directory.get(), true); });
    expectError(Code::unexpectedFileType,
                [&] { PrivateFileBoundary::validateExistingFile("folder", directory.get(), true); });
    expectError(
        Code::ioFailure, [&] { PrivateFileBoundary::validateExistingFile("absent", directory.get(), true); }, ENOENT);
    // itemExists and isSymbolicLink look at the link itself and do not follow it.
    EXPECT_TRUE(PrivateFileBoundary::itemExists("alias", directory.get()));
    EXPECT_TRUE(PrivateFileBoundary::isSymbolicLink("alias", directory.get()));
    EXPECT_FALSE(PrivateFileBoundary::isSymbolicLink("target", directory.get()));
    EXPECT_FALSE(PrivateFileBoundary::itemExists("absent", directory.get()));
    EXPECT_FALSE(PrivateFileBoundary::isSymbolicLink("absent", directory.get()));
    if (giveToAnotherUser(root_ / "target")) {
        expectError(Code::wrongOwner,
                    [&] { PrivateFileBoundary::validateExistingFile("target", directory.get(), true); });
    }
}

TEST_F(PrivateFileBoundaryWalk, DirectoryValidationReportsTypeAndRepairsMode) {
    makeDirectory(root_ / "open", 0750);
    // Opened directly rather than through the walk; validation returns the stat and tightens 0750
    // to 0700.
    const orvane::FileDescriptor folder(::open((root_ / "open").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const struct ::stat status = PrivateFileBoundary::validatePrivateDirectory(folder.get());
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(modeOf(root_ / "open"), 0700u);

    writeRaw(root_ / "plain", "x");
    const orvane::FileDescriptor file(::open((root_ / "plain").c_str(), O_RDONLY | O_CLOEXEC));
    // A descriptor for a plain file is refused as unexpectedFileType.
    expectError(Code::unexpectedFileType, [&] { PrivateFileBoundary::validatePrivateDirectory(file.get()); });
}

class PrivateFileBoundaryRoot : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryRoot, PrivateRootIsTheApplicationSupportFolderPlusTheChannelFolder) {
    process_.setBundleIdentifier("com.varnel.dictation");
    const fs::path support = fileSystem_.applicationSupportDirectories().front();
    // The identifier picks the channel folder under the first support directory, and every named
    // directory is derived below it.
    EXPECT_EQ(boundary_.privateRoot(), support / "Orvane PROD v2");
    // An explicit identifier selects a different channel folder from the one the process reports.
    EXPECT_EQ(boundary_.privateRoot("com.varnel.dictation.account-flow-test"), support / "Tavrin Account Flow TEST v1");
    EXPECT_EQ(boundary_.accountDataDirectory(), support / "Orvane PROD v2" / "account_data" / "v2");
    EXPECT_EQ(boundary_.feedbackQueueDirectory(), support / "Orvane PROD v2" / "feedback_queue");
    EXPECT_EQ(boundary_.diagnosticsDirectory(), support / "Orvane PROD v2" / "diagnostics");
    EXPECT_EQ(boundary_.captureRecoveryDirectory(), support / "Orvane PROD v2" / "capture_recovery_v1");
    EXPECT_EQ(boundary_.captureRecoveryUnblockedDirectory(),
              support / "Orvane PROD v2" / "capture_recovery_unblocked_v1");
    EXPECT_EQ(boundary_.captureRecoveryUnblockedMarker(), boundary_.captureRecoveryUnblockedDirectory());
    EXPECT_EQ(boundary_.namedDirectory("memory-supervisor"), support / "Orvane PROD v2" / "memory-supervisor");
    // All of these only compute paths; the support directory is never created.
    EXPECT_FALSE(itemPresent(support)); // paths only
}

TEST_F(PrivateFileBoundaryRoot, WithoutAnApplicationSupportFolderTheHomeDataFolderIsUsed) {
    process_.setBundleIdentifier("com.varnel.dictation.dev");
    process_.setHomeDirectory("/home/someone");
    fileSystem_.setApplicationSupportDirectories({});
    // With no support directory, the home directory plus .local/share serves instead.
    EXPECT_EQ(boundary_.privateRoot(), fs::path("/home/someone/.local/share/Orvane DEV v2"));
}

// A death test's child runs the test again from its start and dies before any cleanup, so this one stays on the
// simulated ports and never makes a folder on disk.
TEST(PrivateFileBoundaryDeathTest, AnIdentifierOutsideTheChannelTableStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    orvane::platform::sim::SimFileSystem fileSystem("/nonexistent/orvane-death-test");
    orvane::platform::sim::SimProcess process;
    orvane::platform::sim::SimCrypto crypto;
    // Built on the simulated ports before any identifier is set; privateRoot reads the identifier
    // only when it is called.
    const PrivateFileBoundary boundary(fileSystem, process, crypto);
    process.setBundleIdentifier("com.example.unknown");
    EXPECT_DEATH(boundary.privateRoot(), "belongs to no build channel");
    process.setBundleIdentifier(std::nullopt);
    // The expected message is a regular expression, so the parentheses are escaped to match a
    // literal "(none)" when no identifier is set.
    EXPECT_DEATH(boundary.privateRoot(), "\\(none\\)");
}

} // namespace
