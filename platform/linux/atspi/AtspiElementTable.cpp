/*
 * Maps each AT-SPI object, keyed by its application's bus name and object path, to one node number
 * and one retained reference, and gives out element handles that name that node. handleFor adds or
 * reuses the entry and counts one lease per handle; each lease, destroyed on any thread, posts
 * release to the loop, which drops the entry once its count reaches zero. find and nodeOf read the
 * two maps in either direction, and clear empties both.
 */
#include "platform/linux/atspi/AtspiElementTable.h"

namespace orvane::platform::linux_host {

namespace {

// Ends one handle's hold on its node.
class AtspiElementLease {
public:
    AtspiElementLease(AtspiPoster poster, std::function<void()> release)
        : poster_(std::move(poster)), release_(std::move(release)) {}
    // Posting rather than releasing here keeps the maps touched only on the loop thread; once the
    // loop has stopped, the post is dropped and the release never runs.
    ~AtspiElementLease() { poster_.post(std::move(release_)); }
    AtspiElementLease(const AtspiElementLease&) = delete;
    AtspiElementLease& operator=(const AtspiElementLease&) = delete;

private:
    AtspiPoster poster_;
    std::function<void()> release_;
};

struct AtspiElementHandle final : AXElement::Handle {
    // Keeps the owner alive, so the raw owner pointer cannot be reused while this handle lives.
    std::shared_ptr<const void> keepOwner;
    std::shared_ptr<AtspiElementLease> lease;
};

std::shared_ptr<AtspiElementHandle> tableHandle(const std::shared_ptr<const void>& owner, std::uint64_t node,
                                                std::int32_t pid) {
    auto handle = std::make_shared<AtspiElementHandle>();
    handle->owner = owner.get();
    handle->node = node;
    handle->pid = pid;
    handle->keepOwner = owner;
    return handle;
}

// A newline joins the two parts, so bus ":1.42" with path "/a/7" gives ":1.42\n/a/7"; there is no
// key when the object has lost its application or has no path.
std::optional<std::string> tableKeyOf(AtspiAccessible* accessible) {
    const AtspiObject& object = accessible->parent;
    if (!object.app || !object.app->bus_name || !object.path)
        return std::nullopt;
    return std::string(object.app->bus_name) + '\n' + object.path;
}

} // namespace

AXElement AtspiElementTable::handleFor(AtspiAccessible* accessible, std::int32_t pid) {
    auto key = accessible ? tableKeyOf(accessible) : std::nullopt;
    if (!key)
        return {};
    // A new key takes nextNode_, which starts at 16 and so stays clear of kSystemWideNode; a known
    // key keeps its node, so every handle of one object shares it.
    auto [found, added] = nodes_.try_emplace(*key, nextNode_);
    if (added) {
        entries_.emplace(nextNode_, Entry{atspiRetain(accessible), *key, 0});
        ++nextNode_;
    }
    const auto node = found->second;
    ++entries_.at(node).leases;
    auto handle = tableHandle(owner_, node, pid);
    handle->lease = std::make_shared<AtspiElementLease>(poster_, [this, node] { release(node); });
    return AXElement(std::move(handle));
}

AXElement AtspiElementTable::systemWideHandle() const {
    return AXElement(tableHandle(owner_, kSystemWideNode, 0));
}

AXElement AtspiElementTable::unknownApplicationHandle(std::int32_t pid) const {
    return AXElement(tableHandle(owner_, kUnknownApplicationBit | static_cast<std::uint32_t>(pid), pid));
}

AtspiAccessible* AtspiElementTable::find(std::uint64_t node) const {
    auto found = entries_.find(node);
    return found == entries_.end() ? nullptr : found->second.accessible.get();
}

std::optional<std::uint64_t> AtspiElementTable::nodeOf(AtspiAccessible* accessible) const {
    auto key = accessible ? tableKeyOf(accessible) : std::nullopt;
    if (!key)
        return std::nullopt;
    auto found = nodes_.find(*key);
    if (found == nodes_.end())
        return std::nullopt;
    return found->second;
}

void AtspiElementTable::release(std::uint64_t node) {
    auto found = entries_.find(node);
    if (found == entries_.end() || --found->second.leases > 0)
        return;
    nodes_.erase(found->second.key);
    entries_.erase(found);
}

void AtspiElementTable::clear() {
    nodes_.clear();
    entries_.clear();
}

} // namespace orvane::platform::linux_host
