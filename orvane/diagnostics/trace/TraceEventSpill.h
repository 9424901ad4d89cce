#pragma once

#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/diagnostics/trace/TraceSpillRecord.h"
#include "orvane/foundation/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace orvane {

// The recorder's retained events, oldest first, held in a spill file rather than in memory: tens of thousands of
// events stay retained for the whole process, and kept in memory even compactly they grew the process by megabytes.
// Memory holds only where each block of 64 events starts in the file (8 bytes a block) and the one block read last.
//
// The file has no name: it is made unlinked in the private folder it is given, readable by this process alone, so it
// lasts exactly as long as the process (or the spill) does, and nothing of it remains after a crash. When no such file
// can be made it falls back to an anonymous in-memory file, which costs memory but no events. Events cut from the
// front are released from the file at once (a hole punched in their place, or, where the file system cannot punch,
// the retained events moved to the front once the dead part outgrows them).
//
// Every read is checked (each record carries its ordinal and a checksum): a file that was changed underneath or cut
// short gives a typed error, never a wrong event. Main-thread confined, as the recorder is.
class TraceEventSpill {
public:
    // Yields each event as a value, oldest first; a read that fails throws its TraceSpillError. For readers that
    // would rather branch on the error, `read`, `forEach` and `readFrom` return it instead.
    class Iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = DictationSessionTraceEvent;
        using difference_type = std::ptrdiff_t;
        using reference = DictationSessionTraceEvent;
        // No `operator->`: each dereference reads a fresh event, so a reference into one would dangle.
        using pointer = void;

        Iterator() = default;
        Iterator(const TraceEventSpill* spill, std::size_t index) : spill_(spill), index_(index) {}

        DictationSessionTraceEvent operator*() const { return spill_->at(index_); }
        DictationSessionTraceEvent operator[](difference_type n) const { return *(*this + n); }

        Iterator& operator++() { return ++index_, *this; }
        Iterator operator++(int) { return {spill_, index_++}; }
        Iterator& operator--() { return --index_, *this; }
        Iterator operator--(int) { return {spill_, index_--}; }
        Iterator& operator+=(difference_type n) { return index_ = offset(n), *this; }
        Iterator& operator-=(difference_type n) { return index_ = offset(-n), *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

    private:
        std::size_t offset(difference_type n) const {
            return static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
        }
        const TraceEventSpill* spill_ = nullptr;
        std::size_t index_ = 0;
    };
    using const_iterator = Iterator;
    using const_reverse_iterator = std::reverse_iterator<Iterator>;
    using value_type = DictationSessionTraceEvent;
    using size_type = std::size_t;

    struct Options {
        std::size_t eventsPerBlock = 64;
        // Off: only moves the retained events to the front, as on a file system that cannot punch holes.
        bool punchHoles = true;
        bool inMemory = false; // the anonymous in-memory file from the start
    };

    // Makes a new, empty spill in `directory`, a folder the caller has checked to be private.
    [[nodiscard]] static std::expected<TraceEventSpill, TraceSpillError> create(const FileDescriptor& directory,
                                                                                Options options);
    [[nodiscard]] static std::expected<TraceEventSpill, TraceSpillError> create(const FileDescriptor& directory) {
        return create(directory, Options{});
    }

    // A spill without a file, for when none could be made: it retains nothing, every append failing.
    TraceEventSpill() = default;
    TraceEventSpill(TraceEventSpill&&) noexcept;
    TraceEventSpill& operator=(TraceEventSpill&&) noexcept;
    ~TraceEventSpill();

    // Appends one event; on failure nothing is retained of it and the spill is as before.
    [[nodiscard]] std::expected<void, TraceSpillError> push_back(const DictationSessionTraceEvent& event);
    // Drops the oldest events so that at most `count` remain.
    void keepNewest(std::size_t count);
    void clear() { keepNewest(0); }

    std::size_t size() const { return static_cast<std::size_t>(endOrdinal_ - firstOrdinal_); }
    bool empty() const { return size() == 0; }
    // Every event appended gets the next ordinal, which it keeps while retained: position `index` holds ordinal
    // firstOrdinal() + index.
    std::uint64_t firstOrdinal() const { return firstOrdinal_; }
    std::uint64_t endOrdinal() const { return endOrdinal_; }

    [[nodiscard]] std::expected<DictationSessionTraceEvent, TraceSpillError> read(std::size_t index) const;
    // The same, throwing the error.
    DictationSessionTraceEvent at(std::size_t index) const;
    DictationSessionTraceEvent front() const { return at(0); }
    DictationSessionTraceEvent back() const { return at(size() - 1); }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    // Calls `visit` with each event of positions [from, to) and its ordinal, oldest first, one block read at a time;
    // stops at the first error.
    using Visitor = std::function<void(const DictationSessionTraceEvent& event, std::uint64_t ordinal)>;
    [[nodiscard]] std::expected<void, TraceSpillError> forEach(std::size_t from, std::size_t to,
                                                               const Visitor& visit) const;
    // The events of positions [from, size()), oldest first.
    [[nodiscard]] std::expected<std::vector<DictationSessionTraceEvent>, TraceSpillError>
    readFrom(std::size_t from = 0) const;

    // Whether the events are in a file on storage rather than the in-memory fallback.
    bool onStorage() const { return onStorage_; }
    // Bytes of file the retained events take (what is left after the released front).
    std::uint64_t retainedBytes() const;
    // The file itself, for tests that damage it.
    int descriptorForTesting() const { return file_.get(); }

private:
    TraceEventSpill(FileDescriptor file, bool onStorage, Options options);
    // Reads the bytes of `block` into the cache unless they are there already, with where each record starts.
    [[nodiscard]] std::expected<void, TraceSpillError> loadBlock(std::uint64_t block) const;
    std::uint64_t blockOffset(std::uint64_t block) const;
    std::uint64_t blockEnd(std::uint64_t block) const;
    void releaseFront();

    static constexpr std::uint64_t kNoBlock = UINT64_MAX;

    FileDescriptor file_;
    bool onStorage_ = false;
    Options options_;
    std::uint64_t firstOrdinal_ = 0;
    std::uint64_t endOrdinal_ = 0;
    std::uint64_t baseOrdinal_ = 0; // the first event of block 0: blocks start over when the spill empties
    std::uint64_t endOffset_ = 0;   // where the next record goes
    std::uint64_t firstBlock_ = 0;  // the block whose start is blockStarts_[0]
    std::vector<std::uint64_t> blockStarts_;
    std::uint64_t releasedUpTo_ = 0; // the file before this offset is released (a hole)
    mutable std::uint64_t cachedBlock_ = kNoBlock;
    mutable std::string cache_;                    // the bytes of `cachedBlock_`
    mutable std::vector<std::size_t> cacheStarts_; // each record's start within `cache_`
    std::string encoded_;                          // reused by appends
};

} // namespace orvane
