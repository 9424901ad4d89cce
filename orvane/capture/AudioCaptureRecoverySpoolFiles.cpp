/*
 * Reads, builds and rewrites the headers of recovery spool files, and answers the listing, lease
 * and removal queries that consult the shared registry. makeHeader writes the 32-byte header a new
 * file starts with. readRecordFrom parses that header and checks it against the file's name, its
 * check value and its size; both readRecord and setRecordPhase go through it. setRecordPhase takes
 * the registry's header mutex, then a non-waiting write lock on the whole file, re-reads the
 * header, and rewrites only the header word. spoolFiles, hasLeasedRecord and removeRecoveryFile
 * each hold registryLock while they consult the registry. Failed spool checks throw
 * recoveryUnavailable through failSpoolCheck, and boundary errors pass through.
 */
#include "orvane/capture/AudioCaptureRecoverySpoolFiles.h"

#include "orvane/capture/AudioCaptureError.h"
#include "orvane/foundation/PrivateFileBoundary.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using SpoolPath = std::filesystem::path;

// Frame counts from here on would overflow the byte length they claim.
constexpr std::uint64_t kSpoolFrameCountCeiling = std::uint64_t{1} << 62;

// Walks from the last byte down to byte 0, shifting left each time, so byte 0 ends up least
// significant. For example, bytes {0x01, 0x02} with count 2 give 0x0201. The result only fits for
// a count of at most 8.
std::uint64_t readSpoolLittleEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Inverse of readSpoolLittleEndian: byte i receives bits 8i to 8i+7 of value. Any bits above count
// bytes are dropped.
void storeSpoolLittleEndian(std::uint8_t* bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Every failed spool check ends here as recoveryUnavailable, which keeps these failures apart from
// the PrivateFileBoundaryError I/O errors that callers let through.
[[noreturn]] void failSpoolCheck() {
    throw AudioCaptureError::recoveryUnavailable();
}

// Counts both a missing listed item and a missing parent on the way as "no folder", so listing an
// absent spool folder yields an empty result instead of an error.
bool isSpoolMissingFolder(const PrivateFileBoundaryError& error) {
    return error.isMissingItem() || error.code() == PrivateFileBoundaryErrorCode::missingParent;
}

// Places (and on destruction releases) a non-waiting exclusive lock over the whole file.
class SpoolFileWriteLock {
public:
    // F_SETLK does not wait, so a conflicting lock held by another process makes the constructor
    // throw at once. An l_len of 0 from offset 0 covers the whole file, including any bytes
    // appended later.
    explicit SpoolFileWriteLock(int descriptor) : descriptor_(descriptor) {
        struct ::flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        if (::fcntl(descriptor_, F_SETLK, &lock) != 0)
            failSpoolCheck();
    }
    // The result of the unlock is ignored because a destructor cannot report it.
    ~SpoolFileWriteLock() {
        struct ::flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        ::fcntl(descriptor_, F_SETLK, &lock);
    }
    SpoolFileWriteLock(const SpoolFileWriteLock&) = delete;
    SpoolFileWriteLock& operator=(const SpoolFileWriteLock&) = delete;

private:
    // Not owned: the FileHandle that opened the descriptor must outlive this lock. In
    // setRecordPhase the handle is declared first, so it is destroyed last.
    int descriptor_;
};

} // namespace

// Keeps references to the boundary and to crypto, so both must outlive this object; the registry
// is shared with its other users.
AudioCaptureRecoverySpoolFiles::AudioCaptureRecoverySpoolFiles(const PrivateFileBoundary& files,
                                                               platform::Crypto& crypto,
                                                               std::shared_ptr<CaptureSpoolRegistry> registry)
    : files_(files), crypto_(crypto), registry_(std::move(registry)) {}

// Layout: bytes 0 to 7 hold the magic, 8 to 15 the rate, 16 to 19 the word, 20 to 23 the check and
// 24 to 31 the frame count. Without an identity the word is 1 and the check is 0. With an
// identity, the word is the packed context or 2, and the check comes from
// identity->headerCheck(crypto_).
AudioCaptureRecoverySpoolFiles::Header AudioCaptureRecoverySpoolFiles::makeHeader(
    double sampleRate, const std::optional<AudioCaptureRecoveryIdentity>& identity, std::uint64_t frameCount) const {
    Header header{};
    std::memcpy(header.data(), kMagic.data(), kMagic.size());
    // Stores the exact binary64 bit pattern, so the reader gets back the identical rate through
    // the matching bit_cast.
    storeSpoolLittleEndian(header.data() + 8, std::bit_cast<std::uint64_t>(sampleRate), 8);
    std::uint32_t word = kHeaderWordWithoutIdentity;
    std::uint32_t check = 0;
    if (identity) {
        word = identity->context ? identity->context->packed() : kHeaderWordWithoutContext;
        check = identity->headerCheck(crypto_);
    }
    storeSpoolLittleEndian(header.data() + kHeaderWordOffset, word, 4);
    storeSpoolLittleEndian(header.data() + 20, check, 4);
    storeSpoolLittleEndian(header.data() + kFrameCountOffset, frameCount, 8);
    return header;
}

AudioCaptureRecoveryRecord AudioCaptureRecoverySpoolFiles::readRecordFrom(int descriptor, const Path& file) const {
    Header header{};
    std::size_t have = 0;
    // Reads with pread from absolute offsets, so the descriptor's file position does not matter.
    // The loop retries on EINTR and continues after short reads. Reaching end of file before 32
    // bytes means the file is shorter than a header, which fails the check.
    while (have < header.size()) {
        const ::ssize_t got = ::pread(descriptor, header.data() + have, header.size() - have, static_cast<off_t>(have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw PrivateFileBoundaryError::ioFailure(errno);
        }
        if (got == 0)
            failSpoolCheck();
        have += static_cast<std::size_t>(got);
    }
    if (std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0)
        failSpoolCheck();

    AudioCaptureRecoveryRecord record;
    record.fileURL = file;
    record.sampleRate = std::bit_cast<double>(readSpoolLittleEndian(header.data() + 8, 8));
    const auto word = static_cast<std::uint32_t>(readSpoolLittleEndian(header.data() + kHeaderWordOffset, 4));
    const auto check = static_cast<std::uint32_t>(readSpoolLittleEndian(header.data() + 20, 4));
    record.frameCount = readSpoolLittleEndian(header.data() + kFrameCountOffset, 8);

    // Word 1 is the oldest form, and its check must be 0.
    if (word == kHeaderWordWithoutIdentity) {
        if (check != 0)
            failSpoolCheck();
    } else {
        // Word 2 is accepted whether or not it unpacks, while any other word must unpack to a
        // context. The identity is then rebuilt from the file name, and its header check must
        // equal the stored one, so a file whose name does not match its header is refused.
        record.context = CaptureRecoveryContext::fromPacked(word);
        if (word != kHeaderWordWithoutContext && !record.context)
            failSpoolCheck();
        record.identity = AudioCaptureRecoveryIdentity::fromFileName(file.filename().string());
        if (!record.identity || record.identity->headerCheck(crypto_) != check)
            failSpoolCheck();
    }

    struct ::stat status {};
    if (::fstat(descriptor, &status) != 0)
        throw PrivateFileBoundaryError::ioFailure(errno);
    // A negative st_size is treated as 0, so the size test below fails instead of wrapping.
    const auto size = status.st_size < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(status.st_size);
    // The ceiling keeps 4 * frameCount from overflowing: 2^62 frames would claim 2^64 bytes. For
    // example, 1000 frames need at least 32 + 4000 = 4032 bytes. A longer file, with reserved tail
    // space, still passes.
    if (record.frameCount >= kSpoolFrameCountCeiling || size < kHeaderSize + 4 * record.frameCount)
        failSpoolCheck();
    // Rejects the rates the writer refuses at creation, including a NaN bit pattern read back from
    // the header.
    if (!std::isfinite(record.sampleRate) || record.sampleRate <= 0)
        failSpoolCheck();
    return record;
}

AudioCaptureRecoveryRecord AudioCaptureRecoverySpoolFiles::readRecord(const Path& file, const Path& root) const {
    // Opens the file confined to root; the handle closes when the function returns, after the
    // record has been read.
    const FileHandle handle = files_.openFileForReading(file, root, false);
    return readRecordFrom(handle.descriptor(), file);
}

void AudioCaptureRecoverySpoolFiles::setRecordPhase(const AudioCaptureRecoveryRecord& record,
                                                    CaptureRecoveryContext::Phase phase, const Path& root) const {
    const FileHandle handle = files_.openFileForReading(record.fileURL, root, true);
    // The header mutex comes before the file lock because fcntl record locks belong to the process
    // and do not keep two threads of this process apart. The mutex serializes in-process rewrites,
    // and the file lock excludes other processes.
    const std::lock_guard header(registry_->headerLock);
    const SpoolFileWriteLock fileLock(handle.descriptor());

    // Re-read through the descriptor that holds the lock: opening and closing a second descriptor of the same file
    // would silently drop this process's record lock.
    const AudioCaptureRecoveryRecord onDisk = readRecordFrom(handle.descriptor(), record.fileURL);
    // Refuses the rewrite if the file changed since the caller read it, for example if more frames
    // were counted or the name now parses to a different identity.
    if (onDisk.identity != record.identity || onDisk.frameCount != record.frameCount)
        failSpoolCheck();
    // A file without a context returns here without error, whatever phase was asked for.
    if (!onDisk.context)
        return;

    if (phaseRewriteHook_)
        phaseRewriteHook_();
    // Only the phase changes; every other packed field is kept as read from disk. Only the 4-byte
    // header word at offset 16 is written.
    CaptureRecoveryContext updated = *onDisk.context;
    updated.phase = phase;
    std::array<std::uint8_t, 4> word{};
    storeSpoolLittleEndian(word.data(), updated.packed(), 4);
    if (::pwrite(handle.descriptor(), word.data(), word.size(), static_cast<off_t>(kHeaderWordOffset)) !=
        static_cast<::ssize_t>(word.size()))
        failSpoolCheck();
    // The fsync makes the new phase durable before returning. A short write or a failed sync
    // throws.
    if (::fsync(handle.descriptor()) != 0)
        failSpoolCheck();
}

std::vector<AudioCaptureRecoveryRecord> AudioCaptureRecoverySpoolFiles::readAllRecords(const Path& directory) const {
    std::vector<Path> entries;
    try {
        // The listing stops at kListingLimit entries, and more than that is an error raised by the
        // boundary.
        entries = files_.listDirectory(directory, std::nullopt, kListingLimit);
    } catch (const PrivateFileBoundaryError& error) {
        if (isSpoolMissingFolder(error))
            return {};
        throw;
    }
    // Sorting by file name makes the order of the records independent of the order the directory
    // returns.
    std::ranges::sort(entries, {}, [](const Path& entry) { return entry.filename().string(); });
    std::vector<AudioCaptureRecoveryRecord> records;
    for (const auto& entry : entries) {
        try {
            records.push_back(readRecord(entry, directory));
        } catch (const Error&) {
            // An unreadable file is not a record; it stays for the launch sweep.
        }
    }
    // Skipped entries only fail the call when nothing at all was read. For example, three corrupt
    // entries throw, while three entries with one good file return that one record.
    if (!entries.empty() && records.empty())
        failSpoolCheck();
    return records;
}

std::vector<SpoolPath> AudioCaptureRecoverySpoolFiles::spoolFiles(const Path& directory,
                                                                  std::string_view namespaceDirectoryName) const {
    // registryLock is held across the listing and the filtering, so the registry's held set cannot
    // change between the two. That is why the locked variant holdsLocked is used.
    const std::lock_guard lock(registry_->registryLock);
    std::vector<Path> entries;
    try {
        entries = files_.listDirectory(directory, std::nullopt, kListingLimit);
    } catch (const PrivateFileBoundaryError& error) {
        // The confined listing reports the listed folder itself missing as a missing folder on the way.
        if (isSpoolMissingFolder(error))
            return {};
        throw;
    }
    std::vector<Path> kept;
    for (const auto& entry : entries) {
        // Compares standardized paths, so differently spelled paths to a held file still match.
        if (registry_->holdsLocked(PrivateFileBoundary::standardized(entry)))
            continue;
        // Only names that parse as an identity of this namespace are kept, so oldest-form names
        // and other namespaces are left out. The result keeps listing order and is not sorted.
        const auto identity = AudioCaptureRecoveryIdentity::fromFileName(entry.filename().string());
        if (identity && identity->namespaceDirectoryName == namespaceDirectoryName)
            kept.push_back(entry);
    }
    return kept;
}

bool AudioCaptureRecoverySpoolFiles::hasLeasedRecord(std::string_view namespaceDirectoryName,
                                                     const Path& directory) const {
    // The folder is standardized once, and each lease's parent is standardized for the comparison.
    // Only files directly in the folder count, not files in subfolders. With no leases the result
    // is false.
    const Path folder = PrivateFileBoundary::standardized(directory);
    const std::lock_guard lock(registry_->registryLock);
    return std::ranges::any_of(registry_->leasedRecordURLs, [&](const Path& url) {
        if (PrivateFileBoundary::standardized(url.parent_path()) != folder)
            return false;
        const auto identity = AudioCaptureRecoveryIdentity::fromFileName(url.filename().string());
        return identity && identity->namespaceDirectoryName == namespaceDirectoryName;
    });
}

void AudioCaptureRecoverySpoolFiles::removeRecoveryFile(const Path& file, std::string_view namespaceDirectoryName,
                                                        const Path& root) const {
    // registryLock is held from the held-file check through removeFile, so the check and the
    // removal happen under one hold of the lock.
    const std::lock_guard lock(registry_->registryLock);
    const Path url = PrivateFileBoundary::standardized(file);
    if (registry_->holdsLocked(url))
        failSpoolCheck();
    const auto identity = AudioCaptureRecoveryIdentity::fromFileName(url.filename().string());
    // The name must parse as an identity of this namespace, so oldest-form names and files of
    // other namespaces are refused rather than removed.
    if (!identity || identity->namespaceDirectoryName != namespaceDirectoryName)
        failSpoolCheck();
    files_.removeFile(url, root);
}

} // namespace orvane
