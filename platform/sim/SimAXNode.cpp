/*
 * Builds and edits one element of the simulated accessibility tree that SimAccessibility owns.
 * Nodes come only from the world's makeNode, and they link to each other through raw parent and
 * child pointers. Setters return the node so a test can chain them. Text edits go through SimText
 * in UTF-16 units and report each change to the world through textChanged, which raises
 * valueChanged. Focus goes through the world's focusNode. destroy marks a whole subtree dead and
 * clears any application focus or window ids that point at it.
 */
#include "platform/sim/SimAXNode.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimUtf16.h"

#include <algorithm>

namespace orvane::platform::sim {

SimAXNode::SimAXNode(SimAccessibility& world, std::uint64_t id, std::int32_t pid) : world_(world), id_(id), pid_(pid) {}

// The child belongs to the same process as this node, and its id comes from the world. The subrole
// is stored only when one is given, so an empty subrole leaves the attribute absent rather than
// empty.
SimAXNode& SimAXNode::addChild(std::string role, std::string subrole) {
    auto& child = world_.makeNode(pid_);
    child.parent_ = this;
    child.set("AXRole", AXValue(std::move(role)));
    if (!subrole.empty())
        child.set("AXSubrole", AXValue(std::move(subrole)));
    children_.push_back(&child);
    return child;
}

// Walks from this node up through its parents, so a window returns itself and a node outside any
// window returns null.
SimAXNode* SimAXNode::window() {
    for (auto* node = this; node; node = node->parent_)
        if (node->role() == "AXWindow")
            return node;
    return nullptr;
}

// Returns an empty string when AXRole is missing or does not hold a string.
std::string SimAXNode::role() const {
    auto* value = attribute("AXRole");
    return value && value->asString() ? *value->asString() : std::string();
}

SimAXNode& SimAXNode::set(std::string attribute, AXValue value) {
    auto it = attributes_.find(attribute);
    if (it == attributes_.end())
        attributes_.emplace(std::move(attribute), std::move(value));
    else
        it->second = std::move(value);
    return *this;
}

SimAXNode& SimAXNode::unset(const std::string& attribute) {
    attributes_.erase(attribute);
    return *this;
}

// The map's transparent comparator lets a string_view look up the key without building a
// std::string.
const AXValue* SimAXNode::attribute(std::string_view name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

SimAXNode& SimAXNode::setFrame(Rect frame) {
    frame_ = frame;
    return *this;
}

// Replaces any earlier text state, including its placeholder and scripted selection, and puts the
// caret at the end. For example, "héllo" is 5 UTF-16 units, so the selection becomes {5, 0}.
// Unlike setValue, it does not raise valueChanged.
SimAXNode& SimAXNode::makeText(std::string_view value) {
    text_.emplace();
    text_->value = toUtf16(value);
    auto length = static_cast<std::int64_t>(text_->value.size());
    text_->selection = {length, 0};
    return *this;
}

std::string SimAXNode::value() const {
    return text_ ? toUtf8(text_->value) : std::string();
}

// Creates empty text state first when the node has none. It then replaces the value, moves the
// caret to the end and notifies observers, but keeps the existing placeholder and flags.
SimAXNode& SimAXNode::setValue(std::string_view value) {
    if (!text_)
        makeText();
    text_->value = toUtf16(value);
    auto length = static_cast<std::int64_t>(text_->value.size());
    text_->selection = {length, 0};
    world_.textChanged(*this);
    return *this;
}

SimAXNode& SimAXNode::setSelection(AXTextRange selection) {
    if (!text_)
        makeText();
    text_->selection = selection;
    return *this;
}

SimAXNode& SimAXNode::setPlaceholder(std::string_view placeholder, bool echo) {
    if (!text_)
        makeText();
    text_->placeholder = toUtf16(placeholder);
    text_->placeholderEcho = echo;
    return *this;
}

// Clamps the selection to the current value first, so a stale or oversized range cannot go out of
// bounds. For example, with value "abc" and selection {2, 5}, the location is 2 and the span is
// clamped to 1, so "XY" replaces "c" and gives "abXY" with the caret at {4, 0}. A node without
// text ignores the call.
void SimAXNode::insertAtSelection(std::u16string_view inserted) {
    if (!text_)
        return;
    auto length = static_cast<std::int64_t>(text_->value.size());
    auto location = std::clamp<std::int64_t>(text_->selection.location, 0, length);
    auto span = std::clamp<std::int64_t>(text_->selection.length, 0, length - location);
    text_->value.replace(static_cast<std::size_t>(location), static_cast<std::size_t>(span), inserted);
    text_->selection = {location + static_cast<std::int64_t>(inserted.size()), 0};
    world_.textChanged(*this);
}

SimAXNode& SimAXNode::failAttribute(std::string attribute, AXError error) {
    failures_[std::move(attribute)] = error;
    return *this;
}

SimAXNode& SimAXNode::overrideAttribute(std::string attribute, AXValue value) {
    auto it = overrides_.find(attribute);
    if (it == overrides_.end())
        overrides_.emplace(std::move(attribute), std::move(value));
    else
        it->second = std::move(value);
    return *this;
}

// Drops the scripted failure as well as the override, so the attribute goes back to its normal
// answer.
SimAXNode& SimAXNode::clearOverride(const std::string& attribute) {
    overrides_.erase(attribute);
    failures_.erase(attribute);
    return *this;
}

SimAXNode& SimAXNode::setSettable(std::string attribute, bool settable) {
    settable_[std::move(attribute)] = settable;
    return *this;
}

SimAXNode& SimAXNode::setValueWrite(SimWriteRule rule) {
    valueWrite_ = std::move(rule);
    return *this;
}

SimAXNode& SimAXNode::setSelectedTextWrite(SimWriteRule rule) {
    selectedTextWrite_ = std::move(rule);
    return *this;
}

SimAXNode& SimAXNode::setFocusMode(SimFocusMode mode) {
    focusMode_ = mode;
    return *this;
}

SimAXNode& SimAXNode::setFocusable(bool focusable) {
    focusable_ = focusable;
    return *this;
}

SimAXNode& SimAXNode::setCallCost(concurrency::Duration cost) {
    callCost_ = cost;
    return *this;
}

SimAXNode& SimAXNode::setHung(bool hung) {
    hung_ = hung;
    return *this;
}

SimAXNode& SimAXNode::setRefusesMessagingTimeout(bool refuses) {
    refusesTimeout_ = refuses;
    return *this;
}

SimAXNode& SimAXNode::setPasteRule(SimPasteRule rule) {
    pasteRule_ = rule;
    return *this;
}

SimAXNode& SimAXNode::setReturnMode(SimReturnMode mode) {
    returnMode_ = mode;
    return *this;
}

// Uses world_.app, which creates the application record for this pid if none exists yet.
SimAXNode& SimAXNode::focus() {
    world_.focusNode(world_.app(pid_), *this);
    return *this;
}

// A destroyed node reports false even if the application still holds its id, and so does a node
// whose application is unknown.
bool SimAXNode::isFocused() const {
    auto* app = world_.findApp(pid_);
    return app && app->focusedElement_ == id_ && !destroyed_;
}

// The early return makes a second destroy do nothing. destroyed_ is set before the children are
// destroyed, so when each child checks its parent it sees the parent is dead and leaves children_
// alone while the loop is still walking it. Only the top node of the subtree removes itself from a
// parent that is still alive.
void SimAXNode::destroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    for (auto* child : children_)
        child->destroy();
    if (auto* app = world_.findApp(pid_)) {
        if (app->focusedElement_ == id_)
            app->focusedElement_ = 0;
        if (app->focusedWindow_ == id_)
            app->focusedWindow_ = 0;
        if (app->mainWindow_ == id_)
            app->mainWindow_ = 0;
    }
    if (parent_ && !parent_->destroyed_)
        std::erase(parent_->children_, this);
}

} // namespace orvane::platform::sim
