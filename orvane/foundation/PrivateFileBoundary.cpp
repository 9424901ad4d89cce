/*
 * Confines the app's private files to a root folder. It opens every path by walking folder
 * descriptors: one openat2 call that refuses links covers the way to the root's parent, and the
 * rest goes step by step with no-follow flags. Each walked folder from the root down, and each
 * file, is checked for the user's ownership, the right kind and the private mode, and a wrong mode
 * is repaired where possible. Every public operation first makes the target lexically strictly
 * inside the root, then opens its parent with openParentDirectory, and acts only through that
 * descriptor and the final name. Writes go to a randomly named temporary that is renamed over the
 * target, and clearedFolders_ (guarded by clearedFoldersMutex_) makes the sweep of older runs'
 * temporaries happen once per folder per object. Every refusal is thrown as a
 * PrivateFileBoundaryError.
 */
#include "orvane/foundation/PrivateFileBoundary.h"

#include "orvane/foundation/RequiredChannelContract.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {
namespace {

using Code = PrivateFileBoundaryErrorCode;
using Path = PrivateFileBoundary::Path;

// O_NONBLOCK lets a FIFO or device open without waiting, so the type check that follows can refuse
// it. O_NOFOLLOW makes a final name that is a link fail with ELOOP instead of being followed.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int kReadWriteFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int kTruncateFlags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// O_CREAT with O_EXCL fails with EEXIST when any item already has the name, a link included, so
// the open can only yield a new file.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// O_DIRECTORY fails with ENOTDIR on anything that is not a folder, and O_NOFOLLOW refuses a final
// link.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A read request never exceeds this size: readBounded asks for at most kReadChunk - 1 + 1 bytes.
constexpr std::size_t kReadChunk = 65'536;
// Only the nine read, write and execute bits of owner, group and others are compared against the
// private modes.
constexpr ::mode_t kPermissionBits = 0777;

[[noreturn]] void fail(Code code) {
    throw PrivateFileBoundaryError(code);
}
// A zero errno becomes EIO, so the error always carries a nonzero code; writeAll relies on this
// when write() returns 0.
[[noreturn]] void failIo(int err) {
    throw PrivateFileBoundaryError::ioFailure(err != 0 ? err : EIO);
}

bool isAbsolute(const std::string& text) {
    return !text.empty() && text.front() == '/';
}

// Names between separators, as views into `text`; empty names (doubled or trailing separators) are dropped, "." and
// ".." are kept. Views, because every operation takes a path apart several times: copies of its names were most of an
// operation's work.
std::vector<std::string_view> nameViews(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // The condition `start <= text.size()` gives the last name a turn even without a trailing
    // separator. Example "/a//b/": the names are "a" and "b", and the empty pieces at offsets 0, 3
    // and 6 are skipped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) {
            result.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

// The names as strings, for the system calls that take them.
std::vector<std::string> names(const std::string& text) {
    std::vector<std::string> result;
    for (const std::string_view name : nameViews(text)) {
        result.emplace_back(name);
    }
    return result;
}

// The path components in the platform's sense, as views into `text`: "/" first for an absolute path, then the names.
std::vector<std::string_view> components(std::string_view text) {
    // The leading "/" component keeps absolute and relative paths from ever matching in
    // isWithinRoot.
    std::vector<std::string_view> result;
    if (!text.empty() && text.front() == '/') {
        result.emplace_back("/");
    }
    for (const std::string_view name : nameViews(text)) {
        result.push_back(name);
    }
    return result;
}

// A name handed to a system call must be one component: no separator, and no NUL that would cut it short.
bool isUsableName(const std::string& name) {
    // "." and ".." are refused as well, since they would name the folder itself or its parent
    // rather than an entry in it.
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
           name.find('/') == std::string::npos;
}

void fsyncOrFail(int descriptor) {
    if (::fsync(descriptor) != 0) {
        failIo(errno);
    }
}

struct ::stat fstatOrFail(int descriptor) {
    struct ::stat status {};
    if (::fstat(descriptor, &status) != 0) {
        failIo(errno);
    }
    return status;
}

// The item's own status (a link is not followed), or none when nothing has that name.
std::optional<struct ::stat> lstatAtOrFail(int directory, const std::string& name) {
    struct ::stat status {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link. Only ENOENT means absent; any other failure is
    // thrown.
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return status;
    }
    if (errno == ENOENT) {
        return std::nullopt;
    }
    failIo(errno);
}

// Every open passes the private mode: it only counts when the flags create the file, and then a file without it
// would get whatever the argument register held. The umask can only take bits away from 0600.
FileDescriptor openAt(int directory, const std::string& name, int flags) {
    // A failed open yields a closed descriptor and leaves errno for the caller, which reads it
    // right after the check.
    return FileDescriptor(::openat(directory, name.c_str(), flags, PrivateFileBoundary::kFileMode));
}

// The folder named by the first `count` names below "/", opened in one resolution that fails on any symbolic link
// (magic links of /proc included) anywhere on the way; a closed descriptor when it cannot be opened so.
FileDescriptor openWithoutLinks(const std::vector<std::string>& names, std::size_t count) {
    // The path holds names[0] to names[count - 1] below "/". Example: names {home, u, data, app},
    // count 3 gives "/home/u/data"; count 0 gives "/".
    std::string path = "/";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            path += '/';
        }
        path += names[i];
    }
    ::open_how how{};
    how.flags = static_cast<std::uint64_t>(kDirectoryFlags);
    // RESOLVE_NO_SYMLINKS refuses a link in any step, not only the last. A failing syscall returns
    // -1, for instance on a kernel without openat2, and that leaves the descriptor closed so the
    // caller falls back.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return FileDescriptor(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
}

bool isSymbolicLinkStep(int parent, const std::string& name) {
    struct ::stat status {};
    // A name that cannot be stat'ed counts as no link, so only an item seen as a link is reported
    // as one.
    return ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// A step that failed only because nothing has its name (a link is never taken for an absent folder).
bool isMissingWalkStep(int parent, const std::string& name, int err) {
    return err == ENOENT && !isSymbolicLinkStep(parent, name);
}

// Why a step of the directory walk could not be opened. A link is reported as such whatever errno the open left.
[[noreturn]] void failWalkStep(int parent, const std::string& name, int err) {
    if (isSymbolicLinkStep(parent, name)) {
        fail(Code::symbolicLink);
    }
    // Once a link is ruled out, the errno picks the error: ENOTDIR means something other than a
    // folder holds the name, and ELOOP means the open met a link.
    switch (err) {
    case ENOENT:
        fail(Code::missingParent);
    case ENOTDIR:
        fail(Code::unexpectedFileType);
    case ELOOP:
        fail(Code::symbolicLink);
    default:
        failIo(err);
    }
}

// From the root down, every folder of the walk is the user's own, a folder, and private (repaired when it is not).
void checkWalkedDirectory(int descriptor) {
    // Ownership is checked against the real user id of this process.
    const struct ::stat status = fstatOrFail(descriptor);
    if (status.st_uid != ::getuid()) {
        fail(Code::wrongOwner);
    }
    if (!S_ISDIR(status.st_mode)) {
        fail(Code::unexpectedFileType);
    }
    // A folder with another mode is set to kDirectoryMode; only a failing fchmod fails the walk,
    // and the mode is not read back.
    if ((status.st_mode & kPermissionBits) != PrivateFileBoundary::kDirectoryMode &&
        ::fchmod(descriptor, PrivateFileBoundary::kDirectoryMode) != 0) {
        fail(Code::insecurePermissions);
    }
}

std::chrono::system_clock::time_point modificationTime(const struct ::stat& status) {
    // Seconds and nanoseconds are summed in nanoseconds, e.g. tv_sec 10 and tv_nsec 500 give
    // 10'000'000'500 ns, then cast (truncating) to the clock's own tick.
    const auto sinceEpoch =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

// Only a regular file of ours, written before this process began, is a leftover; a link is not followed.
bool isLeftoverOfEarlierRun(const struct ::stat& status, std::chrono::system_clock::time_point processStart) {
    // The comparison is strict: a file stamped exactly at process start is treated as a write that
    // may still be under way.
    return S_ISREG(status.st_mode) && status.st_uid == ::getuid() && modificationTime(status) < processStart;
}

// The exact form temporaryName() gives: the prefix, a UUID in lower case, ".tmp".
bool isAtomicTemporaryName(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    constexpr std::size_t kUuidLength = 36;
    const std::string_view prefix = PrivateFileBoundary::kAtomicTemporaryPrefix;
    // The length is checked first, so the slicing below always has 36 characters. Example: prefix
    // + "0a1b2c3d-0000-4000-8000-00000000000f" + ".tmp" matches.
    if (name.size() != prefix.size() + kUuidLength + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view uuid = name.substr(prefix.size(), kUuidLength);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes sit at 8, 13, 18 and 23, the 8-4-4-4-12 grouping. Upper-case hex digits are
        // refused, so only names made by temporaryName() match.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Reads at most `limit` bytes in chunks, allocating once for the size the file reported. Asking for one byte more
// than may still fit tells a file that ends at the limit from one that grew past it while being read.
// The chunk is left unset: only what read() filled is copied, and zeroing all of it for every small file read cost
// more than the read.
PrivateFileBoundary::Bytes readBounded(int descriptor, std::size_t limit, std::size_t reportedSize) {
    PrivateFileBoundary::Bytes bytes;
    // Callers have already checked reportedSize against the limit, so this reservation never
    // exceeds it.
    bytes.reserve(reportedSize);
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunk);
    for (;;) {
        const std::size_t remaining = limit - bytes.size();
        // The request is one byte more than may still be taken, capped at the chunk size. Example,
        // limit 100: the first request is 101 bytes. If 101 bytes come back, the file grew past
        // the limit; at exactly 100 the next request is 1 byte and must return 0.
        const std::size_t request = std::min(remaining, kReadChunk - 1) + 1;
        const ssize_t n = ::read(descriptor, chunk.get(), request);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failIo(errno);
        }
        if (n == 0) {
            return bytes;
        }
        // `remaining` never underflows: a read larger than it throws before the bytes are added.
        if (static_cast<std::size_t>(n) > remaining) {
            fail(Code::resourceLimit);
        }
        bytes.insert(bytes.end(), chunk.get(), chunk.get() + n);
    }
}

void writeAll(int descriptor, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Cleared so that a write returning 0 without setting errno is reported through failIo as
        // EIO rather than with a stale code.
        errno = 0;
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failIo(errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

// Removes a temporary or half-created file unless the operation got past the point where it must stay.
class RemoveOnFailure {
public:
    RemoveOnFailure(int directory, std::string name) : directory_(directory), name_(std::move(name)) {}
    RemoveOnFailure(const RemoveOnFailure&) = delete;
    RemoveOnFailure& operator=(const RemoveOnFailure&) = delete;
    ~RemoveOnFailure() {
        if (armed_) {
            ::unlinkat(directory_, name_.c_str(), 0); // cleanup never raises a second error
        }
    }
    // Called once the file must remain: after the rename in writeFileAtomically, and after the
    // folder sync in createFileForWriting.
    void disarm() { armed_ = false; }

private:
    int directory_;
    std::string name_;
    bool armed_ = true;
};

struct DirectoryStreamCloser {
    // closedir also closes the descriptor that fdopendir took over.
    void operator()(DIR* stream) const { ::closedir(stream); }
};

} // namespace

// Only references are kept, so the three platform objects must outlive this boundary.
PrivateFileBoundary::PrivateFileBoundary(platform::FileSystem& fileSystem, const platform::Process& process,
                                         platform::Crypto& crypto)
    : fileSystem_(fileSystem), process_(process), crypto_(crypto) {}

// ---- Root and fixed folders

Path PrivateFileBoundary::privateRoot(std::optional<std::string_view> bundleIdentifier) const {
    // The last name of the root comes from the channel contract for the identifier; the base is
    // the platform's first application-support folder.
    const AppChannelNamespace::Contract& contract = requireChannelContract(bundleIdentifier);
    const std::vector<Path> candidates = fileSystem_.applicationSupportDirectories();
    // The user's data folder; when the platform names none, its conventional place under the home folder.
    const Path base = candidates.empty() ? process_.homeDirectory() / ".local" / "share" : candidates.front();
    return base / contract.applicationSupportDirectoryName;
}

Path PrivateFileBoundary::privateRoot() const {
    // Without a bundle identifier the contract is looked up with std::nullopt.
    const std::optional<std::string> identifier = process_.bundleIdentifier();
    return identifier ? privateRoot(std::string_view(*identifier)) : privateRoot(std::nullopt);
}

// Each of these folders is computed from privateRoot() on every call, so platform answers are
// asked again each time and nothing is cached.
Path PrivateFileBoundary::namedDirectory(std::string_view name) const {
    return privateRoot() / std::string(name);
}
Path PrivateFileBoundary::accountDataDirectory() const {
    return privateRoot() / "account_data" / "v2";
}
Path PrivateFileBoundary::feedbackQueueDirectory() const {
    return privateRoot() / "feedback_queue";
}
Path PrivateFileBoundary::diagnosticsDirectory() const {
    return privateRoot() / "diagnostics";
}
Path PrivateFileBoundary::captureRecoveryDirectory() const {
    return privateRoot() / "capture_recovery_v1";
}
Path PrivateFileBoundary::captureRecoveryUnblockedDirectory() const {
    return privateRoot() / "capture_recovery_unblocked_v1";
}

// ---- Paths

Path PrivateFileBoundary::standardized(const Path& path) {
    const std::string& text = path.native();
    const bool absolute = isAbsolute(text);
    // The work is purely lexical: no link is resolved. Examples: "/a/./b/../c" gives "/a/c", "/.."
    // gives "/", "../x/.." gives "..", and "a/.." gives an empty path.
    std::vector<std::string_view> kept;
    for (const std::string_view name : nameViews(text)) {
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(name); // a relative path keeps its leading climbs; "/.." is "/"
            }
            continue;
        }
        kept.push_back(name);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += kept[i];
    }
    return Path(std::move(result));
}

bool PrivateFileBoundary::isWithinRoot(const Path& path, const Path& root) {
    const std::vector<std::string_view> pathComponents = components(path.native());
    const std::vector<std::string_view> rootComponents = components(root.native());
    // The comparison is by whole components, so "/a/bc" is not within "/a/b". A path equal to the
    // root counts as within, and an empty root contains nothing.
    if (rootComponents.empty() || pathComponents.size() < rootComponents.size()) {
        return false;
    }
    return std::equal(rootComponents.begin(), rootComponents.end(), pathComponents.begin());
}

Path PrivateFileBoundary::canonicalTemporaryPath(const Path& path) const {
    return fileSystem_.canonicalTemporaryPath(path);
}

Path PrivateFileBoundary::strictlyInside(const Path& target, const Path& root) const {
    Path file = standardized(target);
    const Path base = standardized(root);
    // Passing the within check with as many components as the root means the target is the root
    // itself, which is refused. Example, root "/r": "/r/x/../f" becomes "/r/f" and passes, while
    // "/r/." becomes "/r" and is refused.
    if (!isWithinRoot(file, base) || components(file.native()).size() == components(base.native()).size()) {
        fail(Code::outsidePrivateRoot);
    }
    return file;
}

void PrivateFileBoundary::removeLeftoverTemporaries(int directory) const {
    const auto processStart = process_.startTime();
    if (!processStart) {
        return; // without it a leftover cannot be told from a write still under way
    }
    const struct ::stat folder = fstatOrFail(directory);
    // Keyed by device and inode, so one folder reached through different paths is swept only once.
    const FolderIdentity identity{folder.st_dev, folder.st_ino};
    {
        const std::lock_guard lock(clearedFoldersMutex_);
        // The lock is not held during the sweep, so two threads may sweep the same folder at once;
        // a name already gone is tolerated below.
        if (clearedFolders_.contains(identity)) {
            return;
        }
    }
    // A descriptor of its own for the stream: reading moves the position the caller's descriptor would share.
    FileDescriptor listing = openAt(directory, ".", kDirectoryFlags);
    if (!listing) {
        failIo(errno);
    }
    std::unique_ptr<DIR, DirectoryStreamCloser> stream(::fdopendir(listing.get()));
    if (!stream) {
        failIo(errno);
    }
    // Released only after fdopendir succeeded; on failure `listing` still owns the descriptor and
    // closes it.
    listing.release(); // the stream owns it now

    bool removedAny = false;
    for (;;) {
        // Cleared so that a null result can tell the end of the listing (errno still 0) from a
        // read error.
        errno = 0;
        const ::dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                failIo(errno);
            }
            break;
        }
        const std::string name = entry->d_name;
        if (!isAtomicTemporaryName(name)) {
            continue;
        }
        // The name is stat'ed again without following, so a link with a temporary's name is not a
        // regular file and is left alone.
        const auto status = lstatAtOrFail(directory, name);
        if (!status || !isLeftoverOfEarlierRun(*status, *processStart)) {
            continue;
        }
        if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
            failIo(errno);
        }
        removedAny = true;
    }
    if (removedAny) {
        // The folder is synced only when something was removed, which makes the unlinks durable.
        fsyncOrFail(directory);
    }
    const std::lock_guard lock(clearedFoldersMutex_);
    // Recorded only after a complete sweep; a throw above leaves the folder unrecorded, so the
    // next write tries again.
    clearedFolders_.insert(identity);
}

std::string PrivateFileBoundary::temporaryName() const {
    try {
        // The name is the prefix, the 36-character lower-case UUID and ".tmp", exactly the form
        // isAtomicTemporaryName accepts.
        return std::string(kAtomicTemporaryPrefix) + crypto_.randomUuid().lowerString() + ".tmp";
    } catch (const platform::CryptoError&) {
        failIo(EIO); // no random name, no temporary file: refuse the write rather than risk a predictable name
    }
}

// ---- Primitives

FileDescriptor PrivateFileBoundary::openDirectoryChain(const Path& directory, const Path& root, bool create) const {
    // An absent step becomes missingParent here, while listDirectoryIfPresent receives the same
    // case as an empty optional.
    std::optional<FileDescriptor> opened = walkDirectoryChain(directory, root, create);
    if (!opened) {
        fail(Code::missingParent);
    }
    return std::move(*opened);
}

std::optional<FileDescriptor> PrivateFileBoundary::walkDirectoryChain(const Path& directory, const Path& root,
                                                                      bool create) const {
    const Path standardDirectory = standardized(directory);
    const Path standardRoot = standardized(root);
    if (!isWithinRoot(standardDirectory, standardRoot)) {
        fail(Code::outsidePrivateRoot);
    }
    // The prefix and name checks below are repeated on the text that is actually walked after the
    // platform's mapping, not only on the lexical form.
    const std::string directoryText = canonicalTemporaryPath(standardDirectory).string();
    const std::string rootText = canonicalTemporaryPath(standardRoot).string();
    if (!isAbsolute(directoryText) || !isAbsolute(rootText)) {
        fail(Code::outsidePrivateRoot);
    }
    const std::vector<std::string> walk = names(directoryText);
    const std::vector<std::string> rootNames = names(rootText);
    if (rootNames.empty() || walk.size() < rootNames.size() ||
        !std::equal(rootNames.begin(), rootNames.end(), walk.begin())) {
        fail(Code::outsidePrivateRoot);
    }
    // Besides separators and empty names, this refuses NUL bytes that would cut a system call's
    // name short.
    if (!std::all_of(walk.begin(), walk.end(), isUsableName)) {
        fail(Code::outsidePrivateRoot);
    }

    // Above the root a step is only asked to be a folder that is not a link, so the whole way to the root's parent
    // is opened in one resolution that refuses every link; when that fails (a link, a missing folder to create, a
    // kernel without openat2) the walk goes from "/" one step at a time and names the fault precisely.
    const std::size_t aboveRoot = rootNames.size() - 1;
    std::size_t first = aboveRoot;
    FileDescriptor current = openWithoutLinks(walk, aboveRoot);
    if (!current) {
        first = 0;
        current = FileDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!current) {
        failIo(errno);
    }
    for (std::size_t i = first; i < walk.size(); ++i) {
        const std::string& name = walk[i];
        FileDescriptor next = openAt(current.get(), name, kDirectoryFlags);
        // Only a step that is absent is created, and only when asked. EEXIST from mkdirat means
        // another creator won, and the open is simply tried again.
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.c_str(), kDirectoryMode) == 0) {
                fsyncOrFail(current.get()); // the new entry must survive a crash before anything is put below it
            } else if (errno != EEXIST) {
                failIo(errno);
            }
            next = openAt(current.get(), name, kDirectoryFlags);
        }
        if (!next) {
            // errno is saved before the link test below, which makes its own system call.
            const int err = errno;
            if (isMissingWalkStep(current.get(), name, err)) {
                // An absent step ends the walk without a descriptor; the caller decides whether
                // that is an error.
                return std::nullopt;
            }
            failWalkStep(current.get(), name, err);
        }
        current = std::move(next);
        // Folders above the root are only required to be folders that are not links; the root and below are ours.
        if (i + 1 >= rootNames.size()) {
            checkWalkedDirectory(current.get());
        }
    }
    return current;
}

std::pair<FileDescriptor, std::string> PrivateFileBoundary::openParentDirectory(const Path& path, const Path& root,
                                                                                bool create) const {
    // The path is expected to be standardized and absolute. Example: "/r/a/f.txt" gives parent
    // "/r/a" and name "f.txt", and "/f" gives parent "/".
    const std::string text = path.string();
    const std::size_t separator = text.rfind('/');
    if (separator == std::string::npos) {
        fail(Code::outsidePrivateRoot);
    }
    std::string name = text.substr(separator + 1);
    if (!isUsableName(name)) {
        fail(Code::outsidePrivateRoot);
    }
    const Path parent = separator == 0 ? Path("/") : Path(text.substr(0, separator));
    return {openDirectoryChain(parent, root, create), std::move(name)};
}

void PrivateFileBoundary::validatePrivateFile(int descriptor, bool repair) {
    const struct ::stat status = fstatOrFail(descriptor);
    if (!S_ISREG(status.st_mode)) {
        fail(Code::unexpectedFileType);
    }
    if (status.st_uid != ::getuid()) {
        fail(Code::wrongOwner);
    }
    // Checked in the order type, owner, mode, so a foreign file is refused before any chmod is
    // tried on it.
    if ((status.st_mode & kPermissionBits) == kFileMode) {
        return;
    }
    // After a repair the mode is read back and must now be exactly kFileMode. Without repair, any
    // other mode fails.
    if (repair && ::fchmod(descriptor, kFileMode) == 0) {
        struct ::stat repaired {};
        if (::fstat(descriptor, &repaired) == 0 && (repaired.st_mode & kPermissionBits) == kFileMode) {
            return;
        }
    }
    fail(Code::insecurePermissions);
}

// The mode is always repaired. The status returned, the repaired one when it changed, lets callers
// compare device and inode before and after a move.
struct ::stat PrivateFileBoundary::validatePrivateDirectory(int descriptor) {
    const struct ::stat status = fstatOrFail(descriptor);
    if (!S_ISDIR(status.st_mode)) {
        fail(Code::unexpectedFileType);
    }
    if (status.st_uid != ::getuid()) {
        fail(Code::wrongOwner);
    }
    if ((status.st_mode & kPermissionBits) == kDirectoryMode) {
        return status;
    }
    struct ::stat repaired {};
    if (::fchmod(descriptor, kDirectoryMode) == 0 && ::fstat(descriptor, &repaired) == 0 &&
        (repaired.st_mode & kPermissionBits) == kDirectoryMode) {
        return repaired;
    }
    fail(Code::insecurePermissions);
}

// A link counts as existing, and any stat failure other than ENOENT throws.
bool PrivateFileBoundary::itemExists(const std::string& name, int directory) {
    return lstatAtOrFail(directory, name).has_value();
}

bool PrivateFileBoundary::isSymbolicLink(const std::string& name, int directory) {
    const auto status = lstatAtOrFail(directory, name);
    return status && S_ISLNK(status->st_mode);
}

void PrivateFileBoundary::validateExistingFile(const std::string& name, int directory, bool repair) {
    const FileDescriptor file = openAt(directory, name, kReadFlags);
    if (!file) {
        // O_NOFOLLOW makes a link at the name fail with ELOOP, reported as symbolicLink. Anything
        // that opens but is not a private regular file is refused by validatePrivateFile.
        if (errno == ELOOP) {
            fail(Code::symbolicLink);
        }
        failIo(errno);
    }
    validatePrivateFile(file.get(), repair);
}

// ---- Confined operations

PrivateFileBoundary::Bytes PrivateFileBoundary::readFile(const Path& file, const Path& root,
                                                         std::optional<std::size_t> byteLimit) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    const FileDescriptor descriptor = openAt(directory.get(), name, kReadFlags);
    if (!descriptor) {
        failIo(errno);
    }
    validatePrivateFile(descriptor.get(), true);
    // Without a caller's limit, the class-wide ceiling still bounds the read.
    const std::size_t limit = byteLimit.value_or(kUnboundedReadCeiling);
    const struct ::stat status = fstatOrFail(descriptor.get());
    // The reported size is checked before reading anything. Example, limit 10: a file of 12 bytes
    // fails at once, and one that grows while read is caught by readBounded.
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > limit) {
        fail(Code::resourceLimit);
    }
    return readBounded(descriptor.get(), limit, static_cast<std::size_t>(status.st_size));
}

std::string PrivateFileBoundary::readTextFile(const Path& file, const Path& root,
                                              std::optional<std::size_t> byteLimit) const {
    const Bytes bytes = readFile(file, root, byteLimit);
    // The bytes are copied unchanged; no encoding check is made.
    return std::string(bytes.begin(), bytes.end());
}

void PrivateFileBoundary::writeFileAtomically(std::span<const std::uint8_t> bytes, const Path& file, const Path& root,
                                              Durability durability) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, true);
    // The target is checked both before and after writing because renameat would replace whatever
    // holds the name, so a link or a foreign file must be refused first.
    const auto refuseUnsafeTarget = [&] {
        if (itemExists(name, directory.get())) {
            validateExistingFile(name, directory.get(), true);
        }
    };
    refuseUnsafeTarget();
    // The folder is swept before a temporary of this run is created, so a fresh temporary is never
    // among those removed.
    removeLeftoverTemporaries(directory.get());

    const std::string temporary = temporaryName();
    // The temporary's name is random and opened with O_EXCL, so an existing item is never reused
    // as the temporary.
    FileDescriptor output = openAt(directory.get(), temporary, kCreateFlags);
    if (!output) {
        failIo(errno);
    }
    RemoveOnFailure cleanup(directory.get(), temporary);
    // Bits the umask took away come back before the first byte; none beyond 0600 was ever there.
    if (::fchmod(output.get(), kFileMode) != 0) {
        failIo(errno);
    }
    writeAll(output.get(), bytes);
    // Only powerLoss syncs the file before the rename and the folder after it. The rename stays
    // atomic either way, but without the syncs the new contents may not survive a crash.
    const bool synced = durability == Durability::powerLoss;
    if (synced) {
        fsyncOrFail(output.get());
    }
    refuseUnsafeTarget(); // an item that appeared meanwhile must pass the same checks
    output.reset();
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
        failIo(errno);
    }
    cleanup.disarm();
    if (synced) {
        fsyncOrFail(directory.get());
    }
    // This runs after the rename, so on a throw here the new contents are already in place under
    // the target name.
    validateExistingFile(name, directory.get(), true);
}

void PrivateFileBoundary::writeFileAtomically(std::string_view text, const Path& file, const Path& root,
                                              Durability durability) const {
    // The characters are reinterpreted as bytes and written unchanged.
    writeFileAtomically(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), file, root,
                        durability);
}

FileHandle PrivateFileBoundary::createFileForWriting(const Path& file, const Path& root) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, true);
    // Any existing item, a link included, is refused with EEXIST before the create is attempted.
    if (itemExists(name, directory.get())) {
        failIo(EEXIST);
    }
    FileDescriptor output = openAt(directory.get(), name, kCreateFlags);
    if (!output) {
        failIo(errno);
    }
    RemoveOnFailure cleanup(directory.get(), name);
    validatePrivateFile(output.get(), true);
    // The folder is synced so the new name is durable before the caller writes to it; on a throw
    // up to here the guard unlinks the name.
    fsyncOrFail(directory.get());
    cleanup.disarm();
    return FileHandle(std::move(output));
}

FileHandle PrivateFileBoundary::openFile(const Path& file, const Path& root, bool writable) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    // O_NONBLOCK stays set on the returned handle; on a regular file, reads and writes do not
    // depend on it.
    FileDescriptor descriptor = openAt(directory.get(), name, writable ? kReadWriteFlags : kReadFlags);
    if (!descriptor) {
        failIo(errno);
    }
    validatePrivateFile(descriptor.get(), true);
    return FileHandle(std::move(descriptor));
}

void PrivateFileBoundary::securePrivateFile(const Path& file, const Path& root) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    // A missing file throws through the failed open in validateExistingFile; an existing one gets
    // its mode repaired.
    validateExistingFile(name, directory.get(), true);
}

std::uint64_t PrivateFileBoundary::fileSize(const Path& file, const Path& root) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    const FileDescriptor descriptor = openAt(directory.get(), name, kReadFlags);
    if (!descriptor) {
        failIo(errno);
    }
    validatePrivateFile(descriptor.get(), true);
    const struct ::stat status = fstatOrFail(descriptor.get());
    // A negative reported size is returned as 0.
    return status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size);
}

std::chrono::system_clock::time_point PrivateFileBoundary::modificationDate(const Path& file, const Path& root) const {
    // The path is only standardized here; the walk inside openParentDirectory checks its parent
    // folder against the root.
    const auto [directory, name] = openParentDirectory(standardized(file), root, false);
    const FileDescriptor descriptor = openAt(directory.get(), name, kReadFlags);
    if (!descriptor) {
        failIo(errno);
    }
    // Stat'ed before the validation, whose chmod repair changes only the change time, so this
    // modification time stays current.
    const struct ::stat status = fstatOrFail(descriptor.get());
    validatePrivateFile(descriptor.get(), true);
    return modificationTime(status);
}

std::vector<Path> PrivateFileBoundary::listDirectory(const Path& directory, const std::optional<Path>& root,
                                                     std::optional<std::size_t> entryLimit) const {
    const Path standardDirectory = standardized(directory);
    // Without a root, the folder is its own root, so the folder itself is checked as private but
    // its parents only have to be folders that are not links.
    const Path standardRoot = root ? standardized(*root) : standardDirectory;
    return listOpenedDirectory(openDirectoryChain(standardDirectory, standardRoot, false), standardDirectory,
                               entryLimit);
}

std::optional<std::vector<Path>>
PrivateFileBoundary::listDirectoryIfPresent(const Path& directory, const std::optional<Path>& root,
                                            std::optional<std::size_t> entryLimit) const {
    const Path standardDirectory = standardized(directory);
    const Path standardRoot = root ? standardized(*root) : standardDirectory;
    std::optional<FileDescriptor> descriptor = walkDirectoryChain(standardDirectory, standardRoot, false);
    if (!descriptor) {
        return std::nullopt;
    }
    return listOpenedDirectory(std::move(*descriptor), standardDirectory, entryLimit);
}

// Entries are returned in readdir order as the folder's path joined with each name, with no check
// of each entry's kind.
std::vector<Path> PrivateFileBoundary::listOpenedDirectory(FileDescriptor descriptor, const Path& standardDirectory,
                                                           std::optional<std::size_t> entryLimit) {
    std::unique_ptr<DIR, DirectoryStreamCloser> stream(::fdopendir(descriptor.get()));
    if (!stream) {
        failIo(errno);
    }
    descriptor.release(); // the stream owns it now

    const std::size_t limit = entryLimit.value_or(kUnboundedListingCeiling);
    std::vector<Path> entries;
    for (;;) {
        errno = 0;
        const ::dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                failIo(errno);
            }
            return entries;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // The check comes before adding, so exactly `limit` entries pass. Example, limit 2: a
        // third entry throws.
        if (entries.size() >= limit) {
            fail(Code::resourceLimit);
        }
        entries.push_back(standardDirectory / std::string(name));
    }
}

void PrivateFileBoundary::ensureDirectory(const Path& directory, const std::optional<Path>& root, bool create) const {
    const Path standardDirectory = standardized(directory);
    const Path standardRoot = root ? standardized(*root) : standardDirectory;
    if (!isWithinRoot(standardDirectory, standardRoot)) {
        fail(Code::outsidePrivateRoot);
    }
    // The descriptor is closed at once; only the walk's checks and optional creation matter here.
    openDirectoryChain(standardDirectory, standardRoot, create);
}

void PrivateFileBoundary::sweepLeftoverTemporaries(const Path& directory, const Path& root) const {
    const FileDescriptor opened = openDirectoryChain(directory, root, false);
    // Through the identity cache this removes anything at most once per folder for this object.
    removeLeftoverTemporaries(opened.get());
}

bool PrivateFileBoundary::removeLeftoverOfEarlierRun(const Path& file, const Path& root) const {
    const auto processStart = process_.startTime();
    // Without a process start time no file can be told to be from an earlier run, so nothing is
    // removed.
    if (!processStart) {
        return false;
    }
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    const auto status = lstatAtOrFail(directory.get(), name);
    // Only a regular file of ours older than the process start goes; a link, a folder or a newer
    // file is kept.
    if (!status || !isLeftoverOfEarlierRun(*status, *processStart)) {
        return false;
    }
    if (::unlinkat(directory.get(), name.c_str(), 0) != 0) {
        // A name that vanished between the stat and the unlink counts as not removed.
        if (errno == ENOENT) {
            return false;
        }
        failIo(errno);
    }
    fsyncOrFail(directory.get());
    return true;
}

void PrivateFileBoundary::removeFile(const Path& file, const Path& root) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    // An absent file is not an error, so removing twice succeeds.
    if (!itemExists(name, directory.get())) {
        return;
    }
    validateExistingFile(name, directory.get(), true);
    if (::unlinkat(directory.get(), name.c_str(), 0) != 0) {
        failIo(errno);
    }
    // The name is looked up again after the unlink; an item that again holds it is reported as
    // EIO.
    if (itemExists(name, directory.get())) {
        failIo(EIO);
    }
    fsyncOrFail(directory.get());
}

bool PrivateFileBoundary::truncateAndRemoveFile(const Path& file, const Path& root) const {
    const Path target = strictlyInside(file, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    // Even when the file is absent, the folder is synced so an earlier unlink of the name is
    // durable before reporting success.
    if (!itemExists(name, directory.get())) {
        fsyncOrFail(directory.get());
        return true;
    }
    const FileDescriptor descriptor = openAt(directory.get(), name, kTruncateFlags);
    if (!descriptor) {
        failIo(errno);
    }
    validatePrivateFile(descriptor.get(), true);
    // The file is emptied and synced before unlinking, so its contents are gone even when the name
    // cannot be removed.
    if (::ftruncate(descriptor.get(), 0) != 0) {
        failIo(errno);
    }
    fsyncOrFail(descriptor.get());
    // From here the recorded contents are gone for good; a name that stays behind is reported, not thrown.
    if (::unlinkat(directory.get(), name.c_str(), 0) != 0) {
        return false;
    }
    // After the truncation, failures no longer throw: false reports a name left behind or an
    // unsynced folder.
    return ::fsync(directory.get()) == 0;
}

void PrivateFileBoundary::removeEmptyDirectory(const Path& directory, const Path& root) const {
    const Path target = strictlyInside(directory, root);
    // Walking to the folder itself checks that it is the user's own private folder before it is
    // removed.
    const FileDescriptor self = openDirectoryChain(target, root, false);
    const auto [parent, name] = openParentDirectory(target, root, false);
    // AT_REMOVEDIR fails on a folder that still has entries, and that failure is thrown as an I/O
    // failure.
    if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) {
        failIo(errno);
    }
    fsyncOrFail(parent.get());
}

PrivateFileBoundary::SetAside PrivateFileBoundary::setAsideUnsafeItem(const Path& item, const std::string& asideName,
                                                                      const Path& root) const {
    const Path target = strictlyInside(item, root);
    const auto [directory, name] = openParentDirectory(target, root, false);
    const auto status = lstatAtOrFail(directory.get(), name);
    if (!status) {
        return SetAside::absent;
    }
    // Anything that is not a folder is unlinked: a regular file, a link, or any other kind.
    if (!S_ISDIR(status->st_mode)) {
        // Unlinking a name never follows it: a link goes, never what it points at.
        if (::unlinkat(directory.get(), name.c_str(), 0) != 0) {
            if (errno == ENOENT) {
                return SetAside::absent;
            }
            failIo(errno);
        }
        fsyncOrFail(directory.get());
        return SetAside::removed;
    }
    // The aside name must be a single component inside the same parent folder.
    if (asideName.empty() || asideName == "." || asideName == ".." || asideName.find('/') != std::string::npos) {
        fail(Code::outsidePrivateRoot);
    }
    // A folder is never deleted here, only renamed beside itself; the folder is then synced to
    // make the new name durable.
    if (const auto renamed = fileSystem_.renameExclusive(directory.get(), name, directory.get(), asideName); !renamed) {
        failIo(renamed.error());
    }
    fsyncOrFail(directory.get());
    return SetAside::movedAside;
}

void PrivateFileBoundary::moveFileWithoutReplacing(const Path& source, const Path& destination,
                                                   const Path& root) const {
    const Path from = strictlyInside(source, root);
    const Path to = strictlyInside(destination, root);
    const auto [fromDirectory, fromName] = openParentDirectory(from, root, false);
    const auto [toDirectory, toName] = openParentDirectory(to, root, false);

    const FileDescriptor original = openAt(fromDirectory.get(), fromName, kReadFlags);
    if (!original) {
        failIo(errno);
    }
    // The source is opened and validated first, so a link or foreign file is refused before
    // anything moves.
    validatePrivateFile(original.get(), true);
    const struct ::stat before = fstatOrFail(original.get());

    if (const auto renamed = fileSystem_.renameExclusive(fromDirectory.get(), fromName, toDirectory.get(), toName);
        !renamed) {
        failIo(renamed.error());
    }

    const FileDescriptor moved = openAt(toDirectory.get(), toName, kReadFlags);
    if (!moved) {
        failIo(errno);
    }
    // No repair after the move: the source was already repaired, so another mode now fails the
    // check.
    validatePrivateFile(moved.get(), false);
    struct ::stat after {};
    // Device, inode and size must match the file opened before the move; any difference means the
    // destination name holds a different file, reported as EIO.
    if (::fstat(moved.get(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        after.st_size != before.st_size) {
        failIo(EIO);
    }
    fsyncOrFail(fromDirectory.get());
    fsyncOrFail(toDirectory.get());
}

void PrivateFileBoundary::moveDirectory(const Path& source, const Path& destination, const Path& root) const {
    const Path to = strictlyInside(destination, root);
    const std::string sourceText = source.string();
    const std::size_t separator = sourceText.rfind('/');
    // The source's last name is checked before standardizing, so "/a/b/" (empty last name) or
    // "/a/b/.." is refused instead of being moved as a different folder.
    if (separator == std::string::npos || !isUsableName(sourceText.substr(separator + 1)) ||
        !isUsableName(destination.string().substr(destination.string().rfind('/') + 1))) {
        fail(Code::outsidePrivateRoot);
    }
    const Path from = standardized(source);
    const Path fromParent = from.parent_path();
    const std::string fromName = from.filename().string();

    // The source need not lie under the root, but the way to it must be free of links and its folder must be ours.
    const FileDescriptor fromDirectory = openDirectoryChain(fromParent, fromParent, false);
    const FileDescriptor original = openAt(fromDirectory.get(), fromName, kDirectoryFlags);
    if (!original) {
        const int err = errno;
        if (isSymbolicLink(fromName, fromDirectory.get())) {
            fail(Code::symbolicLink);
        }
        failIo(err);
    }
    const struct ::stat before = validatePrivateDirectory(original.get());

    const auto [toDirectory, toName] = openParentDirectory(to, root, false);
    // renameat would replace an empty folder at the destination, so any existing item is refused
    // first.
    if (itemExists(toName, toDirectory.get())) {
        failIo(EEXIST);
    }
    if (::renameat(fromDirectory.get(), fromName.c_str(), toDirectory.get(), toName.c_str()) != 0) {
        failIo(errno);
    }
    const FileDescriptor moved = openAt(toDirectory.get(), toName, kDirectoryFlags);
    if (!moved) {
        failIo(errno);
    }
    const struct ::stat after = validatePrivateDirectory(moved.get());
    // The moved folder must be the very folder validated before the rename.
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        failIo(EIO);
    }
    fsyncOrFail(fromDirectory.get());
    fsyncOrFail(toDirectory.get());
}

void PrivateFileBoundary::moveItem(const Path& source, const Path& destination, const Path& root) const {
    const Path from = strictlyInside(source, root);
    const Path to = strictlyInside(destination, root);
    // The root test here means "to" equals or lies below "from". Example: moving /r/a to /r/a/b is
    // refused, while /r/ab is allowed because components are compared whole.
    if (isWithinRoot(to, from)) {
        fail(Code::outsidePrivateRoot); // a folder cannot move into itself, and an item onto itself is no move
    }
    const auto [fromDirectory, fromName] = openParentDirectory(from, root, false);
    const auto [toDirectory, toName] = openParentDirectory(to, root, false);

    struct ::stat status {};
    // The source's own status, without following, decides both the link refusal and which kind of
    // validation applies.
    if (::fstatat(fromDirectory.get(), fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        failIo(errno);
    }
    const auto validateItem = [&](int directory, const std::string& name, bool wantDirectory) {
        if (!wantDirectory) {
            validateExistingFile(name, directory, true);
            return;
        }
        const FileDescriptor folder = openAt(directory, name, kDirectoryFlags);
        if (!folder) {
            const int err = errno;
            if (isSymbolicLink(name, directory)) {
                fail(Code::symbolicLink);
            }
            if (err == ENOTDIR) {
                fail(Code::unexpectedFileType);
            }
            failIo(err);
        }
        validatePrivateDirectory(folder.get());
    };
    if (S_ISLNK(status.st_mode)) {
        fail(Code::symbolicLink);
    }
    const bool isDirectory = S_ISDIR(status.st_mode);
    validateItem(fromDirectory.get(), fromName, isDirectory);
    // A replaced item must be of the same kind and pass the same checks: a link or a foreign file is never clobbered.
    if (itemExists(toName, toDirectory.get())) {
        validateItem(toDirectory.get(), toName, isDirectory);
    }
    // Both sides have passed the same checks, and renameat replaces a destination of the same kind
    // in place; a destination folder must be empty for this to succeed.
    if (::renameat(fromDirectory.get(), fromName.c_str(), toDirectory.get(), toName.c_str()) != 0) {
        failIo(errno);
    }
    // Both parent folders are synced so that the removal of the old name and the new name are both
    // durable.
    fsyncOrFail(fromDirectory.get());
    fsyncOrFail(toDirectory.get());
}

} // namespace orvane
