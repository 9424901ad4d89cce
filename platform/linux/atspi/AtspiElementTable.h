#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiLoop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvane::platform::linux_host {

// The port's element handles for AT-SPI objects. An object is one element per application connection and object
// path, so two handles of it compare equal however they were read; the table gives it one node number while any
// handle of it lives and holds a reference to it for them. A handle carries a lease whose end hands the release to
// the loop (the last copy may go on any thread). Loop thread only, except the leases.
class AtspiElementTable {
public:
    static constexpr std::uint64_t kSystemWideNode = 1;

    // `owner` is what handles name as their implementation: every handle holds it, so its address is not reused
    // (by a later port) while any handle of this table lives.
    AtspiElementTable(std::shared_ptr<const void> owner, AtspiPoster poster)
        : owner_(std::move(owner)), poster_(std::move(poster)) {}
    // The owner handles carry; unchanging, so readable from any thread.
    const void* owner() const { return owner_.get(); }
    AtspiElementTable(const AtspiElementTable&) = delete;
    AtspiElementTable& operator=(const AtspiElementTable&) = delete;

    // A new handle of `accessible` (a null element for an object whose application has gone).
    AXElement handleFor(AtspiAccessible* accessible, std::int32_t pid);
    // The system-wide element, and the element of an application that AT-SPI does not know (yet): it answers as
    // that application once the application registers.
    AXElement systemWideHandle() const;
    AXElement unknownApplicationHandle(std::int32_t pid) const;
    static bool isUnknownApplication(std::uint64_t node) { return (node & kUnknownApplicationBit) != 0; }

    // The object behind a live handle's node; none for a node no handle holds.
    AtspiAccessible* find(std::uint64_t node) const;
    // The node of `accessible` while some handle of it lives.
    std::optional<std::uint64_t> nodeOf(AtspiAccessible* accessible) const;
    std::size_t size() const { return entries_.size(); }
    // Drops every reference (when the port stops); later releases find nothing.
    void clear();

private:
    static constexpr std::uint64_t kUnknownApplicationBit = std::uint64_t{1} << 62;
    struct Entry {
        AtspiRef<AtspiAccessible> accessible;
        std::string key;
        std::size_t leases = 0;
    };

    void release(std::uint64_t node);

    const std::shared_ptr<const void> owner_;
    AtspiPoster poster_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::unordered_map<std::string, std::uint64_t> nodes_;
    std::uint64_t nextNode_ = 16;
};

} // namespace orvane::platform::linux_host
