#pragma once

#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/diagnostics/trace/TraceEventView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The recorder's retained events, oldest first, held compactly: tens of thousands of them stay in memory for the
// whole process. Texts that repeat across events (names, states, the bundle, the launch, metadata keys) are kept once
// and shared; identifiers are held as their 16 bytes and the two time texts as numbers, each only when it reads back
// to exactly the same text; everything else of an event lives in one packed buffer. Reading an event gives back
// exactly the value that was stored.
class TraceEventRing {
public:
    // Where a session's events group: its identifier's 16 bytes when the text is the canonical upper-case form,
    // otherwise the text itself. Equal keys mean equal session texts.
    struct SessionKey {
        std::array<std::uint8_t, 16> bytes{};
        std::string_view text;
        bool binary = false;
        friend bool operator==(const SessionKey&, const SessionKey&) = default;
    };

    // Yields each event as a value, oldest first.
    class Iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = DictationSessionTraceEvent;
        using difference_type = std::ptrdiff_t;
        using reference = DictationSessionTraceEvent;

        // No `operator->`: each dereference decodes a fresh event, so `it->a` and `it->b` would be two events and a
        // reference into one would dangle. Callers take the event once: `const auto event = *it;`.
        using pointer = void;

        Iterator() = default;
        Iterator(const TraceEventRing* ring, std::size_t index) : ring_(ring), index_(index) {}

        DictationSessionTraceEvent operator*() const { return (*ring_)[index_]; }
        DictationSessionTraceEvent operator[](difference_type n) const { return *(*this + n); }

        Iterator& operator++() { return ++index_, *this; }
        Iterator operator++(int) { return {ring_, index_++}; }
        Iterator& operator--() { return --index_, *this; }
        Iterator operator--(int) { return {ring_, index_--}; }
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
        const TraceEventRing* ring_ = nullptr;
        std::size_t index_ = 0;
    };
    using const_iterator = Iterator;
    using const_reverse_iterator = std::reverse_iterator<Iterator>;
    using value_type = DictationSessionTraceEvent;
    using size_type = std::size_t;

    TraceEventRing();
    ~TraceEventRing();
    TraceEventRing(TraceEventRing&&) noexcept;
    TraceEventRing& operator=(TraceEventRing&&) noexcept;
    TraceEventRing(const TraceEventRing&) = delete;
    TraceEventRing& operator=(const TraceEventRing&) = delete;

    void push_back(const DictationSessionTraceEvent& event);
    // Drops the oldest events so that at most `count` remain.
    void keepNewest(std::size_t count);
    void clear();

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }

    DictationSessionTraceEvent operator[](std::size_t index) const;
    DictationSessionTraceEvent at(std::size_t index) const;
    DictationSessionTraceEvent front() const { return (*this)[0]; }
    DictationSessionTraceEvent back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // Readers that scan every event read these parts in place, without rebuilding the event.
    TraceEventView view(std::size_t index) const;
    std::optional<SessionKey> sessionKey(std::size_t index) const;
    std::int64_t sequence(std::size_t index) const;
    std::optional<std::string> sessionID(std::size_t index) const;
    std::string wallClockDisplay(std::size_t index) const;

private:
    class Atoms;
    // One event: the fixed-size parts inline, the rest in `packed` (absent when there is nothing to pack).
    struct Record {
        std::array<std::uint8_t, 16> id{};
        std::array<std::uint8_t, 16> session{};
        std::int64_t sequence = 0;
        std::int64_t uptimeMillis = 0;
        std::int64_t deltaFromPreviousMillis = 0;
        std::int64_t deltaFromPressMillis = 0;
        std::int64_t occurredAtSeconds = 0; // since the epoch, UTC
        std::uint32_t wallClockMillis = 0;  // of the local day
        std::uint16_t state = 0;            // atoms, or kPackedText when the text is packed
        std::uint16_t event = 0;
        std::uint16_t bundle = 0;
        std::uint16_t launch = 0;
        std::uint16_t flags = 0;
        std::unique_ptr<char[]> packed;
    };
    std::vector<Record> records_;
    std::unique_ptr<Atoms> atoms_;
};

} // namespace orvane
