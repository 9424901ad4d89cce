/*
 * Finds the web areas under a browser window and picks one. `locateWebAreas` first collects the
 * application's focused element and its parents as an anchor chain. It then walks breadth first
 * from the window, recording each AXWebArea as a leaf with its size and whether it lies on that
 * chain, and queuing the children of other containers in priority order. `preferredWebArea` ranks
 * the recorded areas by focus, then by area, then by depth.
 */
#include "orvane/injection/rescues/WebAreaLocator.h"

#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"

#include <algorithm>
#include <deque>

namespace orvane {
namespace {

// With the focused element itself included, the chain holds at most 21 elements.
constexpr int kWebAreaAnchorAncestors = 20;

struct WebAreaQueueEntry {
    platform::AXElement element;
    int depth = 0;
};

// An absent focused element gives an empty chain, so no area is marked as holding focus. The climb
// stops at the first parent that cannot be read.
std::vector<platform::AXElement> webAreaAnchorChain(const AXReadContext& context,
                                                    const std::optional<platform::AXElement>& appFocused) {
    std::vector<platform::AXElement> chain;
    if (!appFocused) {
        return chain;
    }
    chain.push_back(*appFocused);
    for (int i = 0; i < kWebAreaAnchorAncestors; ++i) {
        auto parent = rescueElementAttribute(context, platform::ax_attribute::parent, chain.back());
        if (!parent) {
            break;
        }
        chain.push_back(std::move(*parent));
    }
    return chain;
}

} // namespace

std::vector<LocatedWebArea> locateWebAreas(const AXReadContext& context, const platform::AXElement& window,
                                           const std::optional<platform::AXElement>& appFocused, int maxDepth,
                                           int nodeLimit, concurrency::Duration budget) {
    const auto chain = webAreaAnchorChain(context, appFocused);
    std::deque<WebAreaQueueEntry> queue{{window, 0}};
    std::vector<LocatedWebArea> found;
    int visited = 0;
    const auto start = context.clocks.continuousNow();
    // `visited` counts every popped entry, including ones skipped for depth.
    while (visited < nodeLimit && !queue.empty()) {
        // The budget is tested before each element on the continuous clock, so an element whose
        // reads run past it is still finished.
        if (context.clocks.continuousNow() - start >= budget) {
            break;
        }
        const auto entry = std::move(queue.front());
        queue.pop_front();
        ++visited;
        // Children are queued only above `maxDepth`, so this applies only to the window itself
        // when `maxDepth` is negative.
        if (entry.depth > maxDepth) {
            continue;
        }
        const auto role = axStringAttribute(context, platform::ax_attribute::role, entry.element);
        // The role test comes before the depth test below, so a web area at exactly `maxDepth` is
        // still recorded. Focus is decided by element equality with any member of the anchor
        // chain.
        if (role == "AXWebArea") {
            const bool holdsFocus = std::find(chain.begin(), chain.end(), entry.element) != chain.end();
            found.push_back({entry.element, entry.depth,
                             rescueReadSize(context, platform::ax_attribute::size, entry.element), holdsFocus});
            continue;
        }
        if ((role && !AccessibilityRescue::rescueDescendRoles().contains(*role)) || entry.depth >= maxDepth) {
            continue;
        }
        // The second read with `false` is used only when the first returns no children.
        auto children = rescueReadChildren(context, entry.element, true);
        if (children.empty()) {
            children = rescueReadChildren(context, entry.element, false);
        }
        std::vector<std::pair<int, platform::AXElement>> ordered;
        for (auto& child : children) {
            const auto childRole = axStringAttribute(context, platform::ax_attribute::role, child);
            ordered.emplace_back(AccessibilityRescue::rescueChildPriority(childRole), std::move(child));
        }
        // The stable sort puts lower priority values first while keeping the original order within
        // each priority.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [priority, child] : ordered) {
            queue.push_back({std::move(child), entry.depth + 1});
        }
    }
    return found;
}

// Precedence: first an area on the focus chain, then the largest readable size, then the smallest
// depth.
std::optional<LocatedWebArea> preferredWebArea(const std::vector<LocatedWebArea>& areas) {
    if (areas.empty()) {
        return std::nullopt;
    }
    for (const auto& area : areas) {
        if (area.containsAppFocused) {
            return area;
        }
    }
    const LocatedWebArea* largest = nullptr;
    for (const auto& area : areas) {
        // Areas without a size are skipped, so `largest->size` is always set when it is compared.
        // The strict `>` keeps the first area on a tie. Example: 800×600 (480000) beats 300×900
        // (270000).
        if (area.size &&
            (!largest || area.size->width * area.size->height > largest->size->width * largest->size->height)) {
            largest = &area;
        }
    }
    if (largest) {
        return *largest;
    }
    // `min_element` returns the first of equally shallow areas.
    const auto shallowest =
        std::min_element(areas.begin(), areas.end(), [](const auto& a, const auto& b) { return a.depth < b.depth; });
    return *shallowest;
}

} // namespace orvane
