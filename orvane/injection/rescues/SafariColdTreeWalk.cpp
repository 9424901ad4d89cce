/*
 * Walks a cold Safari container breadth first from `root`. Each queued node carries its depth, the
 * role path of its ancestors, and whether it lies inside a main landmark, all inherited from its
 * parent. Each child gets a short messaging timeout before it is queued, and the RAII
 * `SafariColdLowered` sets those timeouts back on every return, including deadline stops. The
 * deadline is tested before each accessibility read, and the node limit is kept by cutting child
 * lists. The result lists the text inputs found plus counts and a termination string.
 */
#include "orvane/injection/rescues/SafariColdTreeWalk.h"

#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"

#include <algorithm>
#include <deque>

namespace orvane {
namespace {

// The node limit counts visited and queued nodes together.
constexpr int kSafariColdNodeLimit = 700;
constexpr int kSafariColdDepthLimit = 14;

// `path` holds the roles of the node's ancestors only; the node's own role is added when it
// becomes a candidate or a parent.
struct SafariColdNode {
    platform::AXElement element;
    int depth = 0;
    std::string path;
    bool underMain = false;
};

// The children the walk gave a short timeout, set back when it ends.
class SafariColdLowered {
public:
    explicit SafariColdLowered(platform::Accessibility& accessibility) : accessibility_(accessibility) {}
    // `lowered` is a local of the walk, so this destructor runs on every return path. The root is
    // never lowered here, so its timeout is left to the caller.
    ~SafariColdLowered() {
        for (const auto& element : elements_) {
            static_cast<void>(accessibility_.setMessagingTimeout(element, kInjectionMessagingTimeoutSeconds));
        }
    }
    SafariColdLowered(const SafariColdLowered&) = delete;
    SafariColdLowered& operator=(const SafariColdLowered&) = delete;

    // Only elements whose lowering succeeded are recorded, so the destructor sets back only those.
    void lower(const platform::AXElement& element) {
        if (accessibility_.setMessagingTimeout(element, kSafariColdTimeoutSeconds) == platform::AXError::success) {
            elements_.push_back(element);
        }
    }

private:
    platform::Accessibility& accessibility_;
    std::vector<platform::AXElement> elements_;
};

// A missing or non-array children value yields an empty list, and null elements are dropped.
std::vector<platform::AXElement> safariColdChildren(const AXReadContext& context, const platform::AXElement& element) {
    std::vector<platform::AXElement> children;
    const auto value = timedAXCopyAttributeValue(context, element, platform::ax_attribute::children);
    if (!value || !value->asArray()) {
        return children;
    }
    for (const auto& item : *value->asArray()) {
        if (const auto* child = item.asElement(); child && !child->isNull()) {
            children.push_back(*child);
        }
    }
    return children;
}

} // namespace

SafariColdWalkResult walkSafariColdTree(const AXReadContext& context, const platform::AXElement& root,
                                        concurrency::UptimeInstant deadline) {
    SafariColdLowered lowered(context.accessibility);
    SafariColdWalkResult result;
    auto passed = [&] { return context.clocks.uptime() >= deadline; };
    // The root starts at depth 0 with path "root" and is not under main until its own subrole is
    // read.
    std::deque<SafariColdNode> queue{{root, 0, "root", false}};
    bool truncated = false;
    // Records the reason and returns the result gathered so far.
    auto stop = [&](std::string termination) {
        result.termination = std::move(termination);
        return result;
    };
    while (!queue.empty()) {
        if (passed()) {
            return stop("deadline");
        }
        auto node = std::move(queue.front());
        queue.pop_front();
        ++result.visited;
        // Example: a node popped at depth 3 raises `maxDepthReached` from 2 to 3.
        result.maxDepthReached = std::max(result.maxDepthReached, node.depth);
        if (passed()) {
            return stop("deadline");
        }
        const auto role = axStringAttribute(context, platform::ax_attribute::role, node.element);
        if (role == "AXGroup") {
            if (passed()) {
                return stop("deadline");
            }
            // The subrole is read only for groups. The flag set here covers this node's own
            // candidate entry and is copied to all of its descendants.
            if (axStringAttribute(context, platform::ax_attribute::subrole, node.element) == "AXLandmarkMain") {
                node.underMain = true;
            }
        }
        // A candidate's path includes its own role, for example "root>AXGroup>AXTextArea".
        if (role && AccessibilityRescue::rescueTextInputRoles().contains(*role)) {
            if (passed()) {
                return stop("deadline");
            }
            // An unreadable focused attribute counts as not focused.
            const bool focused = rescueReadBool(context, platform::ax_attribute::focused, node.element).value_or(false);
            if (passed()) {
                return stop("deadline");
            }
            const bool settable = rescueReadSettable(context, platform::ax_attribute::value, node.element);
            result.candidates.push_back(
                {node.element, *role, node.path + ">" + *role, node.depth, focused, settable, node.underMain});
        }
        // A node at depth 14 is still examined, but its children are not read. A node whose role
        // was read but is not a descend role is a leaf, while a node with an unreadable role is
        // still descended.
        if (node.depth >= kSafariColdDepthLimit ||
            (role && !AccessibilityRescue::rescueDescendRoles().contains(*role))) {
            continue;
        }
        if (passed()) {
            return stop("deadline");
        }
        auto children = safariColdChildren(context, node.element);
        // Example: with 690 visited and 8 queued, room is 2, so five children are cut to the first
        // two and the walk is marked truncated. Room never goes below 0.
        const auto room = std::max(0, kSafariColdNodeLimit - result.visited - static_cast<int>(queue.size()));
        if (static_cast<int>(children.size()) > room) {
            truncated = true;
            children.resize(static_cast<std::size_t>(room));
        }
        // An unreadable role appears as "nil" in the children's path.
        const auto childPath = node.path + ">" + role.value_or("nil");
        for (auto& child : children) {
            // Lowered before being queued, so every later read of that child uses the 0.05 s
            // timeout.
            lowered.lower(child);
            queue.push_back({std::move(child), node.depth + 1, childPath, node.underMain});
        }
    }
    // Only a queue that empties ends the walk this way. A truncated walk reports "maxNodes" even
    // if it later drains, while a deadline stop returns earlier.
    return stop(truncated ? "maxNodes" : "drained");
}

} // namespace orvane
