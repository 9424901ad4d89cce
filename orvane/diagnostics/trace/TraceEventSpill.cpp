/*
 * Keeps the retained trace events as encoded records appended to an unlinked file, or an anonymous
 * memory file when none can be made, with only block start offsets and one decoded block kept in
 * memory. `push_back` writes each record at `endOffset_` and notes where every `eventsPerBlock`-th
 * record begins. `keepNewest` drops the block starts before the first kept event, and
 * `releaseFront` frees that dead front by punching a hole or by copying the live tail to offset 0.
 * All reads go through `forEach`, which maps an ordinal to its block, loads and checks that block
 * through `loadBlock`, and then decodes the record. `read`, `at`, `readFrom` and the Iterator
 * build on it.
 */
#include "orvane/diagnostics/trace/TraceEventSpill.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <ranges>
#include <span>

namespace orvane {

// Checked at compile time, so any change to Iterator's operators or typedefs that breaks the
// concepts used by std::ranges algorithms fails the build here.
static_assert(std::random_access_iterator<TraceEventSpill::Iterator>);
static_assert(std::ranges::random_access_range<TraceEventSpill>);

namespace {

// A cache or buffer above this is given back after use: one huge event must not keep its memory for good.
constexpr std::size_t kKeptBufferBytes = 1 << 20;
// Bounds the buffer `releaseFront` uses while copying retained bytes, so moving many megabytes
// needs at most this much memory at once.
constexpr std::size_t kMoveChunkBytes = 1 << 20;
// Used only to round `releasedUpTo_` down to a page start before punching a hole.
constexpr std::uint64_t kPageBytes = 4096;

// Every error message of this class carries the same prefix.
TraceSpillError failure(TraceSpillErrorCode code, std::string what) {
    return TraceSpillError(code, "trace spill: " + std::move(what));
}

// Loops because pwrite may write fewer bytes than asked. EINTR is retried. A zero-byte write
// counts as a failure so the loop cannot spin forever.
bool writeAll(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Reads up to `size` bytes; fewer only at the end of the file. -1 on an error.
ssize_t readAll(int fd, char* data, std::size_t size, std::uint64_t offset) {
    // `done` counts bytes gathered so far; each pread continues at offset + done into data + done.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        // End of file: returns the short count, which callers compare against the length they
        // expected.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// `clear()` would keep the capacity; swapping with an empty string gives the memory back.
void releaseIfLarge(std::string& buffer) {
    if (buffer.capacity() > kKeptBufferBytes) {
        std::string().swap(buffer);
    }
}

// An unlinked file in `directory`: made without a name where the file system allows it, otherwise made under a
// fresh name and unlinked at once.
int openUnnamedFile(int directory) {
    // O_TMPFILE with "." asks for a file that never gets a name in `directory`.
    int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EOPNOTSUPP, EISDIR and EINVAL mean O_TMPFILE is not supported here, so the named fallback is
    // tried. Any other error returns -1 at once.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // Shared by every spill in the process and atomic, so two creations never build the same name;
    // the pid keeps names from other processes apart.
    static std::atomic<unsigned> counter{0};
    // Only EEXIST leads to another try, with up to 16 fresh names in all.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = ".trace-spill-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL and O_NOFOLLOW mean an item already at that name, link or file, is never opened.
        fd = ::openat(directory, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::unlinkat(directory, name.c_str(), 0);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

} // namespace

// Storage is tried first unless `inMemory` is set or `directory` is empty. Any failure there falls
// back quietly to memfd_create, and `onStorage()` tells which one was used. The `unavailable`
// error comes only when memfd_create fails too.
std::expected<TraceEventSpill, TraceSpillError> TraceEventSpill::create(const FileDescriptor& directory,
                                                                        Options options) {
    if (!options.inMemory && directory) {
        if (const int fd = openUnnamedFile(directory.get()); fd >= 0) {
            return TraceEventSpill(FileDescriptor(fd), true, options);
        }
    }
    const int fd = ::memfd_create("orvane-trace-spill", MFD_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(failure(TraceSpillErrorCode::unavailable, "no file could be made"));
    }
    return TraceEventSpill(FileDescriptor(fd), false, options);
}

TraceEventSpill::TraceEventSpill(FileDescriptor file, bool onStorage, Options options)
    : file_(std::move(file)), onStorage_(onStorage), options_(options) {
    // Every block computation divides by `eventsPerBlock`, so a 0 from the caller is raised to 1.
    options_.eventsPerBlock = std::max<std::size_t>(1, options_.eventsPerBlock);
}

TraceEventSpill::TraceEventSpill(TraceEventSpill&&) noexcept = default;
TraceEventSpill& TraceEventSpill::operator=(TraceEventSpill&&) noexcept = default;
TraceEventSpill::~TraceEventSpill() = default;

// `blockStarts_` is indexed from `firstBlock_`. Precondition: `block` lies within the retained
// blocks.
std::uint64_t TraceEventSpill::blockOffset(std::uint64_t block) const {
    return blockStarts_[block - firstBlock_];
}

// The last block is still growing, so its end is `endOffset_`. Example: starts {0, 9000} with
// `endOffset_` 12000 give block 1 the range [9000, 12000).
std::uint64_t TraceEventSpill::blockEnd(std::uint64_t block) const {
    const std::uint64_t next = block + 1 - firstBlock_;
    return next < blockStarts_.size() ? blockStarts_[next] : endOffset_;
}

std::uint64_t TraceEventSpill::retainedBytes() const {
    // Measured from the first retained block's start, so dropped events that share that block with
    // kept ones are still counted.
    return blockStarts_.empty() ? 0 : endOffset_ - blockStarts_.front();
}

// Encodes first, then works out the block from the position relative to `baseOrdinal_`. Example:
// 64 per block, `baseOrdinal_` 0 and `endOrdinal_` 128 give position 128 and block 2, and 128 % 64
// == 0 opens a new block start at `endOffset_`.
std::expected<void, TraceSpillError> TraceEventSpill::push_back(const DictationSessionTraceEvent& event) {
    encoded_.clear();
    tracespill::appendRecord(encoded_, event, endOrdinal_);
    const std::uint64_t position = endOrdinal_ - baseOrdinal_;
    const std::uint64_t block = position / options_.eventsPerBlock;
    // A payload larger than 32 bits can express is refused before anything is written.
    if (encoded_.size() - tracespill::kHeaderSize > std::numeric_limits<std::uint32_t>::max()) {
        releaseIfLarge(encoded_);
        return std::unexpected(failure(TraceSpillErrorCode::writeFailed, "an event too large to hold"));
    }
    // The write comes before any bookkeeping. A failed write leaves every index as it was, and the
    // next append writes over the same offset.
    if (!writeAll(file_.get(), encoded_.data(), encoded_.size(), endOffset_)) {
        releaseIfLarge(encoded_);
        return std::unexpected(failure(TraceSpillErrorCode::writeFailed, "an event could not be appended"));
    }
    if (position % options_.eventsPerBlock == 0) {
        // A first start after creation or after `keepNewest(0)`; it fixes which block
        // `blockStarts_[0]` belongs to.
        if (blockStarts_.empty()) {
            firstBlock_ = block;
        }
        blockStarts_.push_back(endOffset_);
    }
    // Only the last block can grow. A cached copy of it would lack the new record and its start.
    if (cachedBlock_ == block) {
        cachedBlock_ = kNoBlock; // its bytes grew
    }
    endOffset_ += encoded_.size();
    ++endOrdinal_;
    // Freed only when huge, so the common small buffer is reused by the next append.
    releaseIfLarge(encoded_);
    return {};
}

void TraceEventSpill::keepNewest(std::size_t count) {
    if (size() <= count) {
        return;
    }
    // Ordinals are not renumbered. The first `size() - count` events stop being visible.
    firstOrdinal_ = endOrdinal_ - count;
    if (count == 0) {
        // Nothing retained: the file starts over, and so do the blocks.
        (void)::ftruncate(file_.get(), 0);
        // The next append gets position 0, so block numbering starts again at 0.
        baseOrdinal_ = endOrdinal_;
        firstBlock_ = 0;
        blockStarts_.clear();
        endOffset_ = 0;
        releasedUpTo_ = 0;
        cachedBlock_ = kNoBlock;
        return;
    }
    // Block starts before the block holding the new first event are dropped; that block's own
    // start stays. Example: 64 per block, base 0, `endOrdinal_` 200, count 100 gives
    // `firstOrdinal_` 100 and block 1, so block 0's entry goes and events 64..99 stay as dead
    // bytes that reads skip.
    const std::uint64_t block = (firstOrdinal_ - baseOrdinal_) / options_.eventsPerBlock;
    blockStarts_.erase(blockStarts_.begin(), blockStarts_.begin() + static_cast<std::ptrdiff_t>(block - firstBlock_));
    firstBlock_ = block;
    releaseFront();
}

// Precondition: `blockStarts_` is not empty. `keepNewest` calls it only with events retained.
void TraceEventSpill::releaseFront() {
    const std::uint64_t liveStart = blockStarts_.front();
    if (liveStart <= releasedUpTo_) {
        return;
    }
    if (options_.punchHoles) {
        // From the start of the page the last hole ended in: a page only partly dead stays allocated (zeroed) when a
        // hole ends inside it, and is freed once a later hole covers it whole.
        const std::uint64_t from = releasedUpTo_ & ~(kPageBytes - 1);
        if (::fallocate(file_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                        static_cast<off_t>(liveStart - from)) == 0) {
            releasedUpTo_ = liveStart;
            return;
        }
        // Only "not supported" turns punching off for good. Any other failure leaves it on for the
        // next call, and this call goes on to the move below.
        options_.punchHoles = errno != EOPNOTSUPP && errno != ENOSYS;
    }
    // Without holes the retained events move to the front once the dead part before them is at least as large, so
    // the file stays within twice what it retains; the two ranges never overlap, so a failed move loses nothing.
    const std::uint64_t liveBytes = endOffset_ - liveStart;
    // Example: 3000 dead bytes before 5000 live ones stay put, because the file's 8000 bytes are
    // still under twice 5000.
    if (liveStart < liveBytes) {
        return;
    }
    std::string chunk;
    // `liveStart >= liveBytes` here, so the destination [0, liveBytes) ends before the source
    // begins.
    for (std::uint64_t done = 0; done < liveBytes;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kMoveChunkBytes, liveBytes - done));
        chunk.resize(piece);
        // A short read or a failed write stops the move before any index changes, so the events
        // are still found at their old offsets.
        if (readAll(file_.get(), chunk.data(), piece, liveStart + done) != static_cast<ssize_t>(piece) ||
            !writeAll(file_.get(), chunk.data(), piece, done)) {
            return;
        }
        done += piece;
    }
    (void)::ftruncate(file_.get(), static_cast<off_t>(liveBytes));
    // Every block start shifts down by the same amount as the moved bytes.
    for (std::uint64_t& start : blockStarts_) {
        start -= liveStart;
    }
    endOffset_ = liveBytes;
    releasedUpTo_ = 0;
    cachedBlock_ = kNoBlock;
}

std::expected<void, TraceSpillError> TraceEventSpill::loadBlock(std::uint64_t block) const {
    if (cachedBlock_ == block) {
        return {};
    }
    // Cleared before reading, so a failure partway never leaves a half-filled cache marked as
    // valid.
    cachedBlock_ = kNoBlock;
    const std::uint64_t offset = blockOffset(block);
    const auto length = static_cast<std::size_t>(blockEnd(block) - offset);
    cache_.resize(length);
    const ssize_t got = readAll(file_.get(), cache_.data(), length, offset);
    if (got < 0) {
        return std::unexpected(failure(TraceSpillErrorCode::readFailed, "the file could not be read"));
    }
    if (static_cast<std::size_t>(got) < length) {
        return std::unexpected(failure(TraceSpillErrorCode::truncated, "the file ends before its events do"));
    }
    // A block holds `eventsPerBlock` events unless it is the last one. Example: base 0, 64 per
    // block, `endOrdinal_` 150 and block 2 give `blockFirst` 128 and 22 expected records, dead
    // ones included.
    const std::uint64_t blockFirst = baseOrdinal_ + block * options_.eventsPerBlock;
    const auto expected =
        static_cast<std::size_t>(std::min<std::uint64_t>(options_.eventsPerBlock, endOrdinal_ - blockFirst));
    cacheStarts_.clear();
    std::size_t position = 0;
    // Each record's size comes from its own header. The walk stops at the expected count or at the
    // block's end.
    while (position < length && cacheStarts_.size() < expected) {
        const auto size = tracespill::recordSize(std::span<const char>(cache_).subspan(position));
        if (!size) {
            return std::unexpected(size.error());
        }
        // A size that reaches past the block's bytes is corruption, not a record that continues
        // into the next block.
        if (*size > length - position) {
            return std::unexpected(failure(TraceSpillErrorCode::corrupt, "a record runs past its block"));
        }
        cacheStarts_.push_back(position);
        position += *size;
    }
    // Both the count and the byte length must match exactly, so extra bytes or a missing record
    // are caught here before any decoding.
    if (cacheStarts_.size() != expected || position != length) {
        return std::unexpected(failure(TraceSpillErrorCode::corrupt, "a block does not hold its events"));
    }
    // A sentinel end, so record i spans [cacheStarts_[i], cacheStarts_[i + 1]).
    cacheStarts_.push_back(length);
    cachedBlock_ = block;
    return {};
}

std::expected<void, TraceSpillError> TraceEventSpill::forEach(std::size_t from, std::size_t to,
                                                              const Visitor& visit) const {
    // `to == size()` is allowed because the range is half-open; from == to visits nothing and
    // succeeds.
    if (from > to || to > size()) {
        return std::unexpected(failure(TraceSpillErrorCode::outOfRange, "no such events"));
    }
    std::expected<void, TraceSpillError> result;
    // `loadBlock` returns at once while ordinals stay in the cached block, so a contiguous pass
    // reads each block once.
    for (std::uint64_t ordinal = firstOrdinal_ + from; ordinal < firstOrdinal_ + to; ++ordinal) {
        const std::uint64_t position = ordinal - baseOrdinal_;
        const std::uint64_t block = position / options_.eventsPerBlock;
        if (result = loadBlock(block); !result) {
            break;
        }
        // `within` counts from the block's first event, dead ones included, matching the record
        // starts found by `loadBlock`.
        const std::size_t within = position % options_.eventsPerBlock;
        const std::span<const char> bytes(cache_.data() + cacheStarts_[within],
                                          cacheStarts_[within + 1] - cacheStarts_[within]);
        // Given the ordinal the record should carry, so a record found at the wrong place fails to
        // decode.
        auto event = tracespill::decodeRecord(bytes, ordinal);
        if (!event) {
            result = std::unexpected(event.error());
            break;
        }
        visit(*event, ordinal);
    }
    // Checked once after the pass rather than per block, so a pass over large blocks does not free
    // and reallocate each time. `cachedBlock_` is cleared with the bytes.
    if (cache_.capacity() > kKeptBufferBytes) {
        cachedBlock_ = kNoBlock;
        std::string().swap(cache_);
    }
    return result;
}

// The range is checked here, so a successful one-event `forEach` has always set `found`.
std::expected<DictationSessionTraceEvent, TraceSpillError> TraceEventSpill::read(std::size_t index) const {
    if (index >= size()) {
        return std::unexpected(failure(TraceSpillErrorCode::outOfRange, "no event at that position"));
    }
    std::optional<DictationSessionTraceEvent> found;
    const auto result =
        forEach(index, index + 1, [&](const DictationSessionTraceEvent& event, std::uint64_t) { found = event; });
    if (!result) {
        return std::unexpected(result.error());
    }
    return std::move(*found);
}

// Throws the TraceSpillError itself. Iterator dereferences go through here.
DictationSessionTraceEvent TraceEventSpill::at(std::size_t index) const {
    auto event = read(index);
    if (!event) {
        throw event.error();
    }
    return std::move(*event);
}

std::expected<std::vector<DictationSessionTraceEvent>, TraceSpillError>
TraceEventSpill::readFrom(std::size_t from) const {
    std::vector<DictationSessionTraceEvent> events;
    // `from` is clamped to `size()`, so a start past the end yields an empty vector, not
    // outOfRange.
    const auto result =
        forEach(std::min(from, size()), size(),
                [&](const DictationSessionTraceEvent& event, std::uint64_t) { events.push_back(event); });
    if (!result) {
        return std::unexpected(result.error());
    }
    return events;
}

} // namespace orvane
