#pragma once

#include "concurrency/Clocks.h"
#include "platform/Accessibility.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::sim {

class SimAccessibility;

// How an element answers a write of its text (AXValue, AXSelectedText).
enum class SimWriteMode {
    accept,    // applied; the caret moves to the end of the inserted text
    ignore,    // reported as success, nothing changes
    transform, // applied after `transform` changed the resulting value (partial or altered landing)
    error,     // refused with `error`
    delayed,   // reported as success, applied after `delay`
};

struct SimWriteRule {
    SimWriteMode mode = SimWriteMode::accept;
    AXError error = AXError::failure;
    concurrency::Duration delay{0};
    // Gets the value the write would produce and returns the value that lands.
    std::function<std::u16string(const std::u16string&)> transform = {};
};

// How an element answers a request to take the focus.
enum class SimFocusMode { accept, refuse, ignore };

// The text of an editable element, in UTF-16 units.
struct SimText {
    std::u16string value;
    AXTextRange selection{0, 0};
    std::optional<std::u16string> placeholder;
    // An empty field reports its placeholder as its value (some web fields do).
    bool placeholderEcho = false;
    // The value is reported with a trailing "\n" and the caret before it (browser content-editable fields).
    bool trailingNewlineArtefact = false;
    // Secure entry: the value reads as bullets of the same length, the selected text has no value.
    bool secure = false;
    // What the element reports as its selection instead of the real one (a caret it misreports).
    std::optional<AXTextRange> reportedSelection;
    // The visible range; none: the whole value is visible.
    std::optional<AXTextRange> visibleRange;
};

// What the application does with a Command-V that reaches it while this element has the focus.
enum class SimPasteMode {
    insert,       // the pasteboard's plain text replaces the selection at once
    ignore,       // nothing happens
    late,         // the text lands after `delay`
    otherElement, // the text lands in `target` instead
    readsLate,    // the application reads the pasteboard only when the text lands, `delay` later (a restore made
                  // before then is what it pastes)
};

struct SimPasteRule {
    SimPasteMode mode = SimPasteMode::insert;
    concurrency::Duration delay{0};
    std::uint64_t target = 0; // node of SimPasteMode::otherElement
};

// What the application does with a Command-C.
struct SimCopyRule {
    bool copiesSelection = true;
    concurrency::Duration delay{0};
};

// What a Return key does in the focused element.
enum class SimReturnMode {
    newline,          // inserts "\n" at the selection
    sendAndClear,     // a chat composer sends: the value empties and the caret goes to 0
    sendAndMisreport, // as sendAndClear, but the element keeps reporting the caret where it was before
    ignore,
};

// One element of an application's accessibility tree. Built through the fluent setters; the world keeps it.
class SimAXNode {
public:
    SimAXNode(SimAccessibility& world, std::uint64_t id, std::int32_t pid);

    std::uint64_t id() const { return id_; }
    std::int32_t pid() const { return pid_; }
    bool isDestroyed() const { return destroyed_; }

    // Structure.
    SimAXNode& addChild(std::string role, std::string subrole = {});
    SimAXNode* parent() const { return parent_; }
    const std::vector<SimAXNode*>& children() const { return children_; }
    // The nearest ancestor (or self) with role AXWindow.
    SimAXNode* window();
    std::string role() const;

    // Static attributes (role, subrole, titles, identifiers, enabled, hidden, URL …); any attribute name works.
    SimAXNode& set(std::string attribute, AXValue value);
    SimAXNode& unset(const std::string& attribute);
    const AXValue* attribute(std::string_view name) const;
    SimAXNode& setFrame(Rect frame);
    const std::optional<Rect>& frame() const { return frame_; }
    SimAXNode& setEnabled(bool enabled) { return set("AXEnabled", enabled); }
    SimAXNode& setHidden(bool hidden) { return set("AXHidden", hidden); }

    // Text.
    SimAXNode& makeText(std::string_view value = {});
    SimText* text() { return text_ ? &*text_ : nullptr; }
    const SimText* text() const { return text_ ? &*text_ : nullptr; }
    // The value as the user sees it (UTF-8), and the selection in UTF-16 units.
    std::string value() const;
    SimAXNode& setValue(std::string_view value);
    SimAXNode& setSelection(AXTextRange selection);
    SimAXNode& setPlaceholder(std::string_view placeholder, bool echo = false);
    // Replaces the selection with `text` and puts the caret after it (what typing or a paste does).
    void insertAtSelection(std::u16string_view text);

    // Scripted answers.
    // This attribute fails with `error` on reads (and writes).
    SimAXNode& failAttribute(std::string attribute, AXError error);
    // This attribute reads as `value` whatever the element's state says (also of a wrong type).
    SimAXNode& overrideAttribute(std::string attribute, AXValue value);
    SimAXNode& clearOverride(const std::string& attribute);
    SimAXNode& setSettable(std::string attribute, bool settable);
    SimAXNode& setValueWrite(SimWriteRule rule);
    SimAXNode& setSelectedTextWrite(SimWriteRule rule);
    SimAXNode& setFocusMode(SimFocusMode mode);
    SimAXNode& setFocusable(bool focusable);
    // Every call on the element costs this much virtual time (instead of the application's cost).
    SimAXNode& setCallCost(concurrency::Duration cost);
    // A hung element: every call takes its whole messaging timeout and fails with cannotComplete.
    SimAXNode& setHung(bool hung);
    SimAXNode& setRefusesMessagingTimeout(bool refuses);
    SimAXNode& setPasteRule(SimPasteRule rule);
    SimAXNode& setReturnMode(SimReturnMode mode);

    // Focus: makes this the application's focused element (and its window the focused window).
    SimAXNode& focus();
    bool isFocused() const;
    // The element dies: every handle to it answers invalidUIElement. Its subtree dies with it.
    void destroy();

private:
    friend class SimAccessibility;

    SimAccessibility& world_;
    const std::uint64_t id_;
    const std::int32_t pid_;
    bool destroyed_ = false;
    SimAXNode* parent_ = nullptr;
    std::vector<SimAXNode*> children_;
    std::map<std::string, AXValue, std::less<>> attributes_;
    std::optional<Rect> frame_;
    std::optional<SimText> text_;
    std::map<std::string, AXError, std::less<>> failures_;
    std::map<std::string, AXValue, std::less<>> overrides_;
    std::map<std::string, bool, std::less<>> settable_;
    SimWriteRule valueWrite_;
    SimWriteRule selectedTextWrite_;
    SimFocusMode focusMode_ = SimFocusMode::accept;
    std::optional<bool> focusable_;
    std::optional<concurrency::Duration> callCost_;
    bool hung_ = false;
    bool refusesTimeout_ = false;
    std::optional<SimPasteRule> pasteRule_;
    SimReturnMode returnMode_ = SimReturnMode::newline;
};

} // namespace orvane::platform::sim
