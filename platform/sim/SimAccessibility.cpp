/*
 * Simulates the platform accessibility interface on top of SimDesktop, using applications
 * (SimAXApp) and element nodes (SimAXNode) that the world owns and finds by id. Every element call
 * goes through begin, which logs it, checks permission and handle ownership, handles hung elements
 * and charges virtual time. Reads then go, in order, through scripted failures, overrides,
 * computed attributes, text and static attributes. Writes follow each node's settable flags and
 * write rules. Notifications and any work that lands later are queued on the desktop, and each
 * queued lambda checks the shared alive_ flag so it does nothing once the world is gone.
 * Keystrokes that reach an application drive paste, copy, space and Return behaviour.
 */
#include "platform/sim/SimAccessibility.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimUtf16.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace orvane::platform::sim {

namespace {

// A reserved node id that stands for the system-wide element. begin and the other entry points
// check for it before they look up any node.
constexpr std::uint64_t kSystemWideNode = 1;
// Handles of applications the desktop does not know carry this bit and the pid.
constexpr std::uint64_t kUnknownApplicationBit = 1ull << 62;

// Attributes an element may simply have no value for; anything else it does not know is unsupported.
const std::set<std::string, std::less<>> kStandardAttributes = {"AXRole",
                                                                "AXSubrole",
                                                                "AXRoleDescription",
                                                                "AXIdentifier",
                                                                "AXDOMIdentifier",
                                                                "AXTitle",
                                                                "AXDescription",
                                                                "AXHelp",
                                                                "AXPlaceholderValue",
                                                                "AXEnabled",
                                                                "AXFocused",
                                                                "AXHidden",
                                                                "AXModal",
                                                                "AXPosition",
                                                                "AXSize",
                                                                "AXParent",
                                                                "AXChildren",
                                                                "AXVisibleChildren",
                                                                "AXWindow",
                                                                "AXValue",
                                                                "AXSelectedText",
                                                                "AXSelectedTextRange",
                                                                "AXNumberOfCharacters",
                                                                "AXVisibleCharacterRange",
                                                                "AXURL",
                                                                "AXDocument",
                                                                "AXTitleUIElement",
                                                                "AXLinkedUIElements",
                                                                "AXServesAsTitleForUIElements",
                                                                "AXMainWindow",
                                                                "AXFocusedWindow",
                                                                "AXWindows",
                                                                "AXFocusedUIElement"};

// These are answered from the node's SimText, but only when the node has text. A node without text
// falls back to its static attributes for them.
const std::set<std::string, std::less<>> kTextAttributes = {
    "AXValue",           "AXSelectedText", "AXSelectedTextRange", "AXNumberOfCharacters", "AXVisibleCharacterRange",
    "AXPlaceholderValue"};

// Secure text returns bullets before anything else, so placeholder echo and the trailing newline
// never apply to it. For example, the secure value "abc" reads as three bullets. Otherwise an
// empty value may be replaced by the placeholder, and then the newline artefact is appended.
std::u16string reportedValue(const SimText& text) {
    if (text.secure)
        return std::u16string(text.value.size(), u'\u2022');
    std::u16string value = text.value;
    if (value.empty() && text.placeholderEcho && text.placeholder)
        value = *text.placeholder;
    if (text.trailingNewlineArtefact)
        value += u'\n';
    return value;
}

// Keeps the range inside [0, length]. For example, {8, 4} with a length of 5 becomes {5, 0}, and
// {2, 9} becomes {2, 3}.
AXTextRange clamp(AXTextRange range, std::int64_t length) {
    auto location = std::clamp<std::int64_t>(range.location, 0, length);
    auto span = std::clamp<std::int64_t>(range.length, 0, length - location);
    return {location, span};
}

// Other modifiers held together with Command do not stop the match.
bool isCommandKey(const KeyEvent& event, std::uint16_t key) {
    return event.keyCode == key && (event.modifierFlags & modifier_flag::command) != 0;
}

// Only Command, Control and Option count as modifiers here, so a shifted key still counts as
// plain.
bool isPlainKey(const KeyEvent& event, std::uint16_t key) {
    auto modifiers = event.modifierFlags & (modifier_flag::command | modifier_flag::control | modifier_flag::option);
    return event.keyCode == key && modifiers == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Observers

class SimAccessibility::Observer final : public AXObserver {
public:
    // alive_ is a weak copy of the world's flag. The destructor only unregisters from observers_
    // while the world still exists.
    Observer(SimAccessibility& world, std::uint64_t id, std::int32_t pid, ObserverCallback callback)
        : world_(world), alive_(world.alive_), id_(id), pid_(pid), callback_(std::move(callback)) {}
    ~Observer() override {
        if (auto alive = alive_.lock(); alive && *alive)
            world_.observers_.erase(id_);
    }

    // Only focus and value notifications are supported, and only on elements of this observer's
    // own process. Registering the same pair twice returns notificationAlreadyRegistered.
    AXError addNotification(const AXElement& element, const std::string& notification) override {
        if (notification != ax_notification::focusedUIElementChanged && notification != ax_notification::valueChanged)
            return AXError::notificationUnsupported;
        auto* node = world_.nodeOf(element);
        if (!node || node->pid() != pid_)
            return AXError::invalidUIElement;
        if (!registrations_.insert({node->id(), notification}).second)
            return AXError::notificationAlreadyRegistered;
        return AXError::success;
    }

    // Unlike addNotification, this does not check the element's process. A pair that was never
    // registered returns notificationNotRegistered.
    AXError removeNotification(const AXElement& element, const std::string& notification) override {
        auto* node = world_.nodeOf(element);
        if (!node)
            return AXError::invalidUIElement;
        return registrations_.erase({node->id(), notification}) ? AXError::success : AXError::notificationNotRegistered;
    }

    bool wants(std::uint64_t node, std::string_view notification) const {
        return registrations_.contains({node, std::string(notification)});
    }
    std::int32_t pid() const { return pid_; }
    const ObserverCallback& callback() const { return callback_; }

private:
    SimAccessibility& world_;
    std::weak_ptr<bool> alive_;
    std::uint64_t id_;
    std::int32_t pid_;
    ObserverCallback callback_;
    std::set<std::pair<std::uint64_t, std::string>> registrations_;
};

// ---------------------------------------------------------------------------------------------------------------
// Applications

SimAXApp::SimAXApp(SimAccessibility& world, std::int32_t pid, SimAXNode& root)
    : world_(world), pid_(pid), root_(root), callCost_(SimAccessibility::kDefaultCallCost) {}

// The first window added becomes both the focused and the main window, and later windows leave
// those choices alone.
SimAXNode& SimAXApp::addWindow(std::string title, Rect frame) {
    auto& window = root_.addChild("AXWindow", "AXStandardWindow");
    window.set("AXTitle", AXValue(std::move(title))).setFrame(frame);
    if (!focusedWindow_)
        focusedWindow_ = window.id();
    if (!mainWindow_)
        mainWindow_ = window.id();
    return window;
}

// world_.node returns null for destroyed nodes, so an id that has gone stale reads as no focus.
SimAXNode* SimAXApp::focusedElement() const {
    return focusedElement_ ? world_.node(focusedElement_) : nullptr;
}
SimAXNode* SimAXApp::focusedWindow() const {
    return focusedWindow_ ? world_.node(focusedWindow_) : nullptr;
}
SimAXNode* SimAXApp::mainWindow() const {
    return mainWindow_ ? world_.node(mainWindow_) : nullptr;
}

SimAXApp& SimAXApp::setFocusedWindow(SimAXNode* window) {
    focusedWindow_ = window ? window->id() : 0;
    return *this;
}

SimAXApp& SimAXApp::setMainWindow(SimAXNode* window) {
    mainWindow_ = window ? window->id() : 0;
    return *this;
}

SimAXApp& SimAXApp::clearFocus() {
    focusedElement_ = 0;
    return *this;
}

// While dark, the application reports deadFocus (or nothing) as its focused element, and its child
// lists read as empty. See effectiveFocus and elementList.
SimAXApp& SimAXApp::setDark(bool dark, SimAXNode* deadFocus) {
    dark_ = dark;
    deadFocus_ = deadFocus ? deadFocus->id() : 0;
    return *this;
}

SimAXApp& SimAXApp::setWakeDelay(concurrency::Duration delay) {
    wakeDelay_ = delay;
    return *this;
}

SimAXApp& SimAXApp::setManualAccessibilityAnswer(AXError answer) {
    manualAnswer_ = answer;
    return *this;
}

SimAXApp& SimAXApp::setEnhancedUserInterfaceAnswer(AXError answer) {
    enhancedAnswer_ = answer;
    return *this;
}

SimAXApp& SimAXApp::setCallCost(concurrency::Duration cost) {
    callCost_ = cost;
    return *this;
}

SimAXApp& SimAXApp::setHung(bool hung) {
    hung_ = hung;
    return *this;
}

SimAXApp& SimAXApp::setRefusesMessagingTimeout(bool refuses) {
    refusesTimeout_ = refuses;
    return *this;
}

SimAXApp& SimAXApp::setPasteRule(SimPasteRule rule) {
    paste_ = rule;
    return *this;
}

SimAXApp& SimAXApp::setCopyRule(SimCopyRule rule) {
    copy_ = rule;
    return *this;
}

// ---------------------------------------------------------------------------------------------------------------
// World

SimAccessibility::SimAccessibility(SimDesktop& desktop) : desktop_(desktop) {}

// Pending scheduled tasks and observers hold weak copies of this flag. Setting it to false makes
// them do nothing after the world is destroyed.
SimAccessibility::~SimAccessibility() {
    *alive_ = false;
}

// Each node gets the next id in sequence and is owned by nodes_ through a unique_ptr, so the
// reference returned stays valid until the node is removed from the map.
SimAXNode& SimAccessibility::makeNode(std::int32_t pid) {
    auto id = nextNode_++;
    auto node = std::make_unique<SimAXNode>(*this, id, pid);
    auto& ref = *node;
    nodes_.emplace(id, std::move(node));
    return ref;
}

// Creates the application on first use, with a root node of role AXApplication. The root takes its
// title from the workspace only if the process is running at that moment.
SimAXApp& SimAccessibility::app(std::int32_t pid) {
    if (auto* existing = findApp(pid))
        return *existing;
    auto& root = makeNode(pid);
    root.set("AXRole", AXValue("AXApplication"));
    if (auto* running = desktop_.workspace().app(pid))
        root.set("AXTitle", AXValue(running->name));
    auto app = std::make_unique<SimAXApp>(*this, pid, root);
    auto& ref = *app;
    apps_.emplace(pid, std::move(app));
    return ref;
}

// Removes every node of this pid from the map, destroyed ones included.
void SimAccessibility::forgetApp(std::int32_t pid) {
    apps_.erase(pid);
    std::erase_if(nodes_, [pid](const auto& entry) { return entry.second->pid() == pid; });
}

SimAXApp* SimAccessibility::findApp(std::int32_t pid) {
    auto it = apps_.find(pid);
    return it == apps_.end() ? nullptr : it->second.get();
}

// Destroyed nodes stay in nodes_ but look absent to callers here.
SimAXNode* SimAccessibility::node(std::uint64_t id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() || it->second->isDestroyed() ? nullptr : it->second.get();
}

// Each call makes a new handle without a messaging timeout, so a timeout set on one handle does
// not carry over to another.
AXElement SimAccessibility::element(const SimAXNode& node) {
    return AXElement(std::make_shared<AXElement::Handle>(AXElement::Handle{this, node.id(), node.pid(), std::nullopt}));
}

// A handle made by a different world maps to no node.
SimAXNode* SimAccessibility::nodeOf(const AXElement& element) {
    if (!element || element.handle()->owner != this)
        return nullptr;
    return node(element.node());
}

AXElement SimAccessibility::systemWideElement() {
    return AXElement(std::make_shared<AXElement::Handle>(AXElement::Handle{this, kSystemWideNode, 0, std::nullopt}));
}

// For a pid the workspace does not know, the handle carries the marker bit plus the pid's low 32
// bits. For example, pid 42 gives (1 << 62) | 42. begin answers every call on such a handle with
// cannotComplete.
AXElement SimAccessibility::applicationElement(std::int32_t pid) {
    auto* running = desktop_.workspace().app(pid);
    if (!running)
        return AXElement(std::make_shared<AXElement::Handle>(
            AXElement::Handle{this, kUnknownApplicationBit | static_cast<std::uint32_t>(pid), pid, std::nullopt}));
    return element(app(pid).root());
}

void SimAccessibility::setSystemWideFocus(SimAXNode* node) {
    systemWideFocus_ = node ? node->id() : 0;
}

// A positive timeout on the handle wins. Next comes the global timeout set on the system-wide
// element, and then the default.
float SimAccessibility::timeoutOf(const AXElement& element) const {
    if (element.handle()->messagingTimeout && *element.handle()->messagingTimeout > 0)
        return *element.handle()->messagingTimeout;
    return globalTimeout_.value_or(kDefaultMessagingTimeout);
}

// Advances the desktop's virtual clock by blocking. A zero or negative cost is skipped.
void SimAccessibility::spend(concurrency::Duration cost) {
    if (cost > concurrency::Duration::zero())
        desktop_.time().blockingSleep(cost);
}

bool SimAccessibility::isProcessTrusted(bool prompt) {
    return desktop_.permissions().isAccessibilityTrusted(prompt);
}

// Every call: log it, apply due world changes, then answer the platform's general failures before looking at the
// attribute (disabled interface, foreign or dead element, hung application), and charge the call's time.
std::expected<SimAccessibility::Target, AXError>
SimAccessibility::begin(const AXElement& element, std::string_view operation, std::string_view detail) {
    // The call is recorded before any check, so calls that are then rejected still show up in the
    // log.
    desktop_.record(operation, detail, element ? element.handle()->pid : 0);
    if (apiDisabled_ || !desktop_.permissions().accessibilityTrusted())
        return std::unexpected(AXError::apiDisabled);
    if (!element || element.handle()->owner != this)
        return std::unexpected(AXError::illegalArgument);
    // The system-wide element has no node or application, so it is charged the default cost and
    // returns a target that has only systemWide set.
    if (element.node() == kSystemWideNode) {
        spend(kDefaultCallCost);
        return Target{nullptr, nullptr, true};
    }
    if (element.node() & kUnknownApplicationBit)
        return std::unexpected(AXError::cannotComplete);
    auto* target = node(element.node());
    auto* running = desktop_.workspace().app(element.handle()->pid);
    // A destroyed node, an unknown process and a terminated process all count as an invalid
    // element.
    if (!target || !running || running->isTerminated)
        return std::unexpected(AXError::invalidUIElement);
    auto& owner = app(target->pid());
    // A hung node or application costs the whole messaging timeout. For example, a handle timeout
    // of 0.25 spends 250 ms of virtual time before the call fails.
    if (target->hung_ || owner.hung_) {
        spend(std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(timeoutOf(element))));
        return std::unexpected(AXError::cannotComplete);
    }
    // The node's own cost, if set, replaces the application's cost.
    spend(target->callCost_.value_or(owner.callCost_));
    return Target{target, &owner, false};
}

SimAXNode* SimAccessibility::effectiveFocus(SimAXApp& app) {
    if (app.dark_)
        return app.deadFocus_ ? node(app.deadFocus_) : nullptr;
    return app.focusedElement();
}

AXResult<AXValue> SimAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    auto target = begin(element, "ax.read", attribute);
    if (!target)
        return std::unexpected(target.error());
    if (target->systemWide)
        return readSystemWide(attribute);
    return readNode(*target->app, *target->node, attribute);
}

// An explicitly set system-wide focus wins while its node is alive. Otherwise the answer comes
// from the frontmost application, and noValue is returned when there is none.
AXResult<AXValue> SimAccessibility::readSystemWide(std::string_view attribute) {
    if (attribute == "AXRole")
        return AXValue("AXSystemWide");
    auto front = desktop_.workspace().frontmostPid();
    if (attribute == "AXFocusedApplication") {
        if (systemWideFocus_)
            if (auto* focus = node(systemWideFocus_))
                return AXValue(element(app(focus->pid()).root()));
        if (!front)
            return std::unexpected(AXError::noValue);
        return AXValue(element(app(*front).root()));
    }
    if (attribute == "AXFocusedUIElement") {
        if (systemWideFocus_) {
            if (auto* focus = node(systemWideFocus_))
                return AXValue(element(*focus));
        }
        if (!front)
            return std::unexpected(AXError::noValue);
        auto* focus = effectiveFocus(app(*front));
        if (!focus)
            return std::unexpected(AXError::noValue);
        return AXValue(element(*focus));
    }
    return std::unexpected(AXError::attributeUnsupported);
}

// The sources are checked in a fixed order: scripted failure, then override, computed value, text,
// static attribute, and finally an implicit AXEnabled of true. Names in kStandardAttributes that
// have no value answer noValue, and any other name answers attributeUnsupported.
AXResult<AXValue> SimAccessibility::readNode(SimAXApp& app, SimAXNode& node, std::string_view attribute) {
    if (auto failure = node.failures_.find(attribute); failure != node.failures_.end())
        return std::unexpected(failure->second);
    if (auto overridden = node.overrides_.find(attribute); overridden != node.overrides_.end())
        return overridden->second;
    if (auto computed = readComputed(app, node, attribute))
        return *computed;
    if (node.text_ && kTextAttributes.contains(attribute))
        return readText(node, attribute);
    if (auto* value = node.attribute(attribute))
        return *value;
    if (attribute == "AXEnabled")
        return AXValue(true);
    if (kStandardAttributes.contains(attribute))
        return std::unexpected(AXError::noValue);
    return std::unexpected(AXError::attributeUnsupported);
}

// Returns nullopt when the attribute is not computed for this node, which tells readNode to keep
// looking. For example, a node without a frame lets AXPosition fall through to a static value.
std::optional<AXResult<AXValue>> SimAccessibility::readComputed(SimAXApp& app, SimAXNode& node,
                                                                std::string_view attribute) {
    bool isRoot = &node == &app.root();
    auto elementOrNoValue = [this](SimAXNode* found) -> AXResult<AXValue> {
        if (!found)
            return std::unexpected(AXError::noValue);
        return AXValue(element(*found));
    };
    // A dark application returns an empty list. Destroyed children are always skipped, and when
    // visibleOnly is set, so are children whose AXHidden reads true.
    auto elementList = [this, &app](const std::vector<SimAXNode*>& nodes, bool visibleOnly) -> AXResult<AXValue> {
        AXValue::Array list;
        if (app.dark_)
            return AXValue(list);
        for (auto* child : nodes) {
            if (child->isDestroyed())
                continue;
            auto* hidden = child->attribute("AXHidden");
            if (visibleOnly && hidden && hidden->asBool().value_or(false))
                continue;
            list.push_back(AXValue(element(*child)));
        }
        return AXValue(std::move(list));
    };

    if (attribute == "AXParent")
        return isRoot ? AXResult<AXValue>(std::unexpected(AXError::noValue)) : elementOrNoValue(node.parent());
    if (attribute == "AXChildren")
        return elementList(node.children(), false);
    if (attribute == "AXVisibleChildren")
        return elementList(node.children(), true);
    if (attribute == "AXFocused")
        return AXValue(node.isFocused());
    if (attribute == "AXPosition" && node.frame())
        return AXValue(node.frame()->origin);
    if (attribute == "AXSize" && node.frame())
        return AXValue(node.frame()->size);
    if (isRoot) {
        if (attribute == "AXFocusedUIElement")
            return elementOrNoValue(effectiveFocus(app));
        if (attribute == "AXFocusedWindow")
            return elementOrNoValue(app.focusedWindow());
        if (attribute == "AXMainWindow")
            return elementOrNoValue(app.mainWindow());
        if (attribute == "AXWindows") {
            std::vector<SimAXNode*> windows;
            for (auto* child : node.children())
                if (child->role() == "AXWindow")
                    windows.push_back(child);
            return elementList(windows, false);
        }
        if (attribute == "AXManualAccessibility") {
            if (app.manualAnswer_ != AXError::success)
                return AXResult<AXValue>(std::unexpected(app.manualAnswer_));
            return AXValue(app.manualAccessibility_);
        }
        if (attribute == "AXEnhancedUserInterface") {
            if (app.enhancedAnswer_ != AXError::success)
                return AXResult<AXValue>(std::unexpected(app.enhancedAnswer_));
            return AXValue(app.enhancedUserInterface_);
        }
        // The root answers AXWindow as unsupported rather than as having no value.
        if (attribute == "AXWindow")
            return AXResult<AXValue>(std::unexpected(AXError::attributeUnsupported));
    } else if (attribute == "AXWindow") {
        return elementOrNoValue(node.window());
    } else if (attribute == "AXFocusedUIElement" && node.role() == "AXWindow") {
        // A window answers with the application's focus when that focus lies inside it.
        auto* focus = effectiveFocus(app);
        return elementOrNoValue(focus && focus->window() == &node ? focus : nullptr);
    }
    return std::nullopt;
}

// AXValue, AXNumberOfCharacters and the visible range use the reported value, which may contain
// bullets, a placeholder or a trailing newline. AXSelectedText is cut from the real value with the
// real selection, clamped. A misreported selection shows up only in AXSelectedTextRange.
AXResult<AXValue> SimAccessibility::readText(const SimAXNode& node, std::string_view attribute) {
    const auto& text = *node.text();
    auto reported = reportedValue(text);
    auto length = static_cast<std::int64_t>(reported.size());
    if (attribute == "AXValue")
        return AXValue(toUtf8(reported));
    if (attribute == "AXNumberOfCharacters")
        return AXValue(length);
    if (attribute == "AXSelectedTextRange")
        return AXValue(text.reportedSelection.value_or(text.selection));
    if (attribute == "AXVisibleCharacterRange")
        return AXValue(text.visibleRange.value_or(AXTextRange{0, length}));
    if (attribute == "AXPlaceholderValue") {
        if (!text.placeholder)
            return std::unexpected(AXError::noValue);
        return AXValue(toUtf8(*text.placeholder));
    }
    // AXSelectedText
    if (text.secure)
        return std::unexpected(AXError::noValue);
    auto range = clamp(text.selection, static_cast<std::int64_t>(text.value.size()));
    return AXValue(
        toUtf8(std::u16string_view(text.value)
                   .substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length))));
}

// Only stringForRange and boundsForRange are supported, and only on nodes with text. Scripted
// failures apply here, but overrides do not. The range is checked against the reported length:
// with a length of 5, {3, 2} is accepted and {3, 3} returns illegalArgument.
AXResult<AXValue> SimAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                    std::string_view attribute,
                                                                    const AXValue& parameter) {
    auto target = begin(element, "ax.readParameterized", attribute);
    if (!target)
        return std::unexpected(target.error());
    const bool bounds = attribute == ax_attribute::boundsForRange;
    if (target->systemWide || (attribute != ax_attribute::stringForRange && !bounds))
        return std::unexpected(AXError::parameterizedAttributeUnsupported);
    auto& node = *target->node;
    if (auto failure = node.failures_.find(attribute); failure != node.failures_.end())
        return std::unexpected(failure->second);
    if (!node.text())
        return std::unexpected(AXError::parameterizedAttributeUnsupported);
    auto range = parameter.asRange();
    if (!range)
        return std::unexpected(AXError::illegalArgument);
    auto reported = reportedValue(*node.text());
    auto length = static_cast<std::int64_t>(reported.size());
    if (range->location < 0 || range->length < 0 || range->location > length ||
        range->length > length - range->location)
        return std::unexpected(AXError::illegalArgument);
    if (bounds)
        return boundsOfRange(node, *range, length);
    return AXValue(toUtf8(std::u16string_view(reported).substr(static_cast<std::size_t>(range->location),
                                                               static_cast<std::size_t>(range->length))));
}

// The simulated field lays its text out on one line across its frame, every UTF-16 unit equally wide.
AXResult<AXValue> SimAccessibility::boundsOfRange(const SimAXNode& node, AXTextRange range, std::int64_t length) {
    if (!node.frame())
        return std::unexpected(AXError::noValue);
    const auto& frame = *node.frame();
    const double unit = frame.size.width / static_cast<double>(std::max<std::int64_t>(length, 1));
    return AXValue(Rect{{frame.origin.x + unit * static_cast<double>(range.location), frame.origin.y},
                        {unit * static_cast<double>(range.length), frame.size.height}});
}

// The names come from a set, so the list is sorted and has no duplicates. Overrides and scripted
// failures do not add names to it.
AXResult<std::vector<std::string>> SimAccessibility::copyAttributeNames(const AXElement& element) {
    auto target = begin(element, "ax.attributeNames", {});
    if (!target)
        return std::unexpected(target.error());
    if (target->systemWide)
        return std::vector<std::string>{"AXRole", "AXFocusedApplication", "AXFocusedUIElement"};
    auto& node = *target->node;
    std::set<std::string> names{"AXRole", "AXParent", "AXChildren", "AXFocused", "AXEnabled"};
    for (const auto& [name, value] : node.attributes_)
        names.insert(name);
    if (node.frame())
        names.insert({"AXPosition", "AXSize"});
    if (node.text())
        names.insert(kTextAttributes.begin(), kTextAttributes.end());
    if (&node == &target->app->root())
        names.insert({"AXFocusedUIElement", "AXFocusedWindow", "AXMainWindow", "AXWindows"});
    else
        names.insert("AXWindow");
    return std::vector<std::string>(names.begin(), names.end());
}

// On the root, only the two application switches are settable, and only while their scripted
// answer is success. AXFocused defaults to whether the node has text unless setFocusable decided
// otherwise. The three text attributes are settable on any node with text.
bool SimAccessibility::defaultSettable(const SimAXApp& app, const SimAXNode& node, std::string_view attribute) const {
    if (&node == &app.root_)
        return (attribute == "AXManualAccessibility" && app.manualAnswer_ == AXError::success) ||
               (attribute == "AXEnhancedUserInterface" && app.enhancedAnswer_ == AXError::success);
    if (attribute == "AXFocused")
        return node.focusable_.value_or(node.text() != nullptr);
    if (node.text() && (attribute == "AXValue" || attribute == "AXSelectedText" || attribute == "AXSelectedTextRange"))
        return true;
    return false;
}

// An explicit setSettable answer wins even for names that are otherwise unknown. Only names with
// no such answer are checked for being known.
AXResult<bool> SimAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
    auto target = begin(element, "ax.settable", attribute);
    if (!target)
        return std::unexpected(target.error());
    if (target->systemWide)
        return false;
    auto& node = *target->node;
    if (auto failure = node.failures_.find(attribute); failure != node.failures_.end())
        return std::unexpected(failure->second);
    if (auto settable = node.settable_.find(attribute); settable != node.settable_.end())
        return settable->second;
    bool known = kStandardAttributes.contains(attribute) || node.attribute(attribute) ||
                 attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface";
    if (!known)
        return std::unexpected(AXError::attributeUnsupported);
    return defaultSettable(*target->app, node, attribute);
}

AXError SimAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                            const AXValue& value) {
    auto target = begin(element, "ax.write", attribute);
    if (!target)
        return target.error();
    if (target->systemWide)
        return AXError::illegalArgument;
    auto& node = *target->node;
    if (auto failure = node.failures_.find(attribute); failure != node.failures_.end())
        return failure->second;
    return writeNode(*target->app, node, attribute, value);
}

// Turning either switch on while the application is dark schedules one wake-up after wakeDelay_.
// wakeScheduled_ stops repeated writes from stacking further wake-ups, and turning a switch off
// does not cancel one already scheduled.
AXError SimAccessibility::writeAppSwitch(SimAXApp& app, std::string_view attribute, const AXValue& value) {
    bool manual = attribute == "AXManualAccessibility";
    auto answer = manual ? app.manualAnswer_ : app.enhancedAnswer_;
    if (answer != AXError::success)
        return answer;
    auto on = value.asBool();
    if (!on)
        return AXError::illegalArgument;
    (manual ? app.manualAccessibility_ : app.enhancedUserInterface_) = *on;
    if (*on && app.dark_ && !app.wakeScheduled_) {
        app.wakeScheduled_ = true;
        auto pid = app.pid_;
        desktop_.schedule(app.wakeDelay_, [this, pid, alive = std::weak_ptr<bool>(alive_)] {
            auto lock = alive.lock();
            if (!lock || !*lock)
                return;
            if (auto* woken = findApp(pid)) {
                woken->dark_ = false;
                woken->wakeScheduled_ = false;
            }
        });
    }
    return AXError::success;
}

// The two application switches on the root go to writeAppSwitch before any settable rule is
// checked.
AXError SimAccessibility::writeNode(SimAXApp& app, SimAXNode& node, std::string_view attribute, const AXValue& value) {
    if (&node == &app.root() && (attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface"))
        return writeAppSwitch(app, attribute, value);
    auto settable = node.settable_.find(attribute);
    bool allowed = settable != node.settable_.end() ? settable->second : defaultSettable(app, node, attribute);
    // A non-bool value returns illegalArgument. A node that is not settable or whose focus mode is
    // refuse returns failure. The ignore mode, and writing false, both return success without
    // changing the focus.
    if (attribute == "AXFocused") {
        auto on = value.asBool();
        if (!on)
            return AXError::illegalArgument;
        if (!allowed || node.focusMode_ == SimFocusMode::refuse)
            return AXError::failure;
        if (*on && node.focusMode_ == SimFocusMode::accept)
            focusNode(app, node);
        return AXError::success;
    }
    // A refused write to a standard attribute returns failure, while any other name returns
    // unsupported.
    if (!allowed)
        return kStandardAttributes.contains(attribute) ? AXError::failure : AXError::attributeUnsupported;
    if (auto* text = node.text()) {
        auto length = static_cast<std::int64_t>(text->value.size());
        if (attribute == "AXValue") {
            auto* string = value.asString();
            if (!string)
                return AXError::illegalArgument;
            auto proposed = toUtf16(*string);
            auto end = static_cast<std::int64_t>(proposed.size());
            // The proposed value replaces everything, so the caret goes to its end.
            return writeText(node, node.valueWrite_, std::move(proposed), {end, 0});
        }
        // Replaces the clamped selection. For example, "hello" with selection {1, 3} and input
        // "XY" gives "hXYo" with the caret at {3, 0}.
        if (attribute == "AXSelectedText") {
            auto* string = value.asString();
            if (!string)
                return AXError::illegalArgument;
            auto inserted = toUtf16(*string);
            auto range = clamp(text->selection, length);
            auto proposed = text->value;
            proposed.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length),
                             inserted);
            return writeText(node, node.selectedTextWrite_, std::move(proposed),
                             {range.location + static_cast<std::int64_t>(inserted.size()), 0});
        }
        if (attribute == "AXSelectedTextRange") {
            auto range = value.asRange();
            if (!range)
                return AXError::illegalArgument;
            // Setting the selection directly also clears a scripted misreported selection.
            text->selection = clamp(*range, length);
            text->reportedSelection.reset();
            return AXError::success;
        }
    }
    // Any other settable attribute, including unlisted attributes on a text node, is stored as a
    // static attribute.
    node.set(std::string(attribute), value);
    return AXError::success;
}

// apply sets the value and the clamped caret, clears any misreported selection and raises
// valueChanged.
AXError SimAccessibility::writeText(SimAXNode& node, const SimWriteRule& rule, std::u16string proposed,
                                    AXTextRange caret) {
    auto apply = [this](SimAXNode& target, std::u16string value, AXTextRange selection) {
        auto* text = target.text();
        if (!text)
            return;
        text->value = std::move(value);
        text->selection = clamp(selection, static_cast<std::int64_t>(text->value.size()));
        text->reportedSelection.reset();
        textChanged(target);
    };
    switch (rule.mode) {
    case SimWriteMode::accept:
        apply(node, std::move(proposed), caret);
        return AXError::success;
    case SimWriteMode::ignore:
        return AXError::success;
    case SimWriteMode::transform: {
        auto landed = rule.transform ? rule.transform(proposed) : proposed;
        // The caret cannot go past the text that actually landed. For example, proposed "hello"
        // with the caret at 5, transformed to "hel", puts the caret at 3.
        auto end = std::min<std::int64_t>(caret.location, static_cast<std::int64_t>(landed.size()));
        apply(node, std::move(landed), {end, 0});
        return AXError::success;
    }
    case SimWriteMode::error:
        return rule.error;
    case SimWriteMode::delayed: {
        auto id = node.id();
        // Only the node id is captured, so if the node is destroyed before the delay ends, nothing
        // lands. The caller gets success right away either way.
        desktop_.schedule(rule.delay, [this, id, apply, proposed = std::move(proposed), caret,
                                       alive = std::weak_ptr<bool>(alive_)]() mutable {
            auto lock = alive.lock();
            if (!lock || !*lock)
                return;
            if (auto* target = this->node(id))
                apply(*target, std::move(proposed), caret);
        });
        return AXError::success;
    }
    }
    return AXError::failure;
}

// A negative value returns illegalArgument, and zero clears the timeout back to the default. On
// the system-wide element, the value sets the global timeout for every handle that has none of its
// own. On an unknown-application handle, zero is stored as given, but timeoutOf skips non-positive
// values anyway.
AXError SimAccessibility::setMessagingTimeout(const AXElement& element, float seconds) {
    char requested[32];
    std::snprintf(requested, sizeof requested, "%g", static_cast<double>(seconds));
    // The time-out asked for is the detail ("0.25", "1"), so tests can pair each lowering with its restore.
    desktop_.record("ax.setTimeout", requested, element ? element.handle()->pid : 0);
    if (!element || element.handle()->owner != this || seconds < 0)
        return AXError::illegalArgument;
    if (element.node() == kSystemWideNode) {
        globalTimeout_ = seconds > 0 ? std::optional<float>(seconds) : std::nullopt;
        return AXError::success;
    }
    if (element.node() & kUnknownApplicationBit) {
        element.handle()->messagingTimeout = seconds;
        return AXError::success;
    }
    auto* target = node(element.node());
    if (!target)
        return AXError::invalidUIElement;
    auto* owner = findApp(target->pid());
    // Refusing returns failure and leaves the handle's current timeout as it was.
    if (target->refusesTimeout_ || (owner && owner->refusesTimeout_))
        return AXError::failure;
    element.handle()->messagingTimeout = seconds > 0 ? std::optional<float>(seconds) : std::nullopt;
    return AXError::success;
}

// This call skips begin, so it is neither logged nor charged for, and it does not check the
// permission.
AXResult<std::int32_t> SimAccessibility::pid(const AXElement& element) {
    if (!element || element.handle()->owner != this || element.node() == kSystemWideNode)
        return std::unexpected(AXError::illegalArgument);
    if (element.node() & kUnknownApplicationBit)
        return element.handle()->pid;
    if (!node(element.node()))
        return std::unexpected(AXError::invalidUIElement);
    return element.handle()->pid;
}

AXError SimAccessibility::performAction(const AXElement& element, std::string_view action) {
    auto target = begin(element, "ax.action", action);
    if (!target)
        return target.error();
    if (target->systemWide)
        return AXError::actionUnsupported;
    auto& node = *target->node;
    // Raising a window makes it both the focused and the main window. AXPress succeeds on any node
    // and changes nothing.
    if (action == "AXRaise" && node.role() == "AXWindow") {
        target->app->focusedWindow_ = node.id();
        target->app->mainWindow_ = node.id();
        return AXError::success;
    }
    if (action == "AXPress")
        return AXError::success;
    return AXError::actionUnsupported;
}

// The world keeps only a raw pointer to the observer. The Observer destructor takes it out of
// observers_ again, as long as the world is still alive.
AXResult<std::unique_ptr<AXObserver>> SimAccessibility::createObserver(std::int32_t pid, ObserverCallback callback) {
    desktop_.record("ax.createObserver", {}, pid);
    if (apiDisabled_ || !desktop_.permissions().accessibilityTrusted())
        return std::unexpected(AXError::apiDisabled);
    auto* running = desktop_.workspace().app(pid);
    if (!running || running->isTerminated || !callback)
        return std::unexpected(AXError::illegalArgument);
    auto id = nextObserver_++;
    auto observer = std::make_unique<Observer>(*this, id, pid, std::move(callback));
    observers_.emplace(id, observer.get());
    return std::unique_ptr<AXObserver>(std::move(observer));
}

// Each matching observer gets its own zero-delay task, so callbacks run later and never inside the
// change that caused them. The task looks the observer up by id, so an observer destroyed in the
// meantime is not called.
void SimAccessibility::emit(std::int32_t pid, SimAXNode& subject, std::string_view notification) {
    auto& owner = app(pid);
    for (auto& [id, observer] : observers_) {
        if (observer->pid() != pid)
            continue;
        // Focus changes are announced on the application element, value changes on the element itself.
        bool wanted =
            observer->wants(subject.id(), notification) || (notification == ax_notification::focusedUIElementChanged &&
                                                            observer->wants(owner.root().id(), notification));
        if (!wanted)
            continue;
        auto handle = element(subject);
        desktop_.post(concurrency::Duration::zero(),
                      [alive = std::weak_ptr<bool>(alive_), this, id, handle, name = std::string(notification)] {
                          auto lock = alive.lock();
                          if (!lock || !*lock)
                              return;
                          auto found = observers_.find(id);
                          if (found != observers_.end())
                              found->second->callback()(handle, name);
                      });
    }
}

// The focused window follows the element every time, but focusedUIElementChanged is raised only
// when the element actually changes.
void SimAccessibility::focusNode(SimAXApp& app, SimAXNode& node) {
    bool changed = app.focusedElement_ != node.id();
    app.focusedElement_ = node.id();
    if (auto* window = node.window())
        app.focusedWindow_ = window->id();
    if (changed)
        emit(app.pid(), node, ax_notification::focusedUIElementChanged);
}

void SimAccessibility::textChanged(SimAXNode& node) {
    emit(node.pid(), node, ax_notification::valueChanged);
}

// Copies the node's attributes, text and scripted behaviour into a new node with a new id, but not
// its children. The copy is put in front of the old node among its siblings, and then the old node
// is destroyed, which takes it out of its parent's list. If the old node had the focus, the copy
// gets it and a focus change is raised.
SimAXNode& SimAccessibility::recreate(SimAXNode& old) {
    auto& copy = makeNode(old.pid());
    copy.attributes_ = old.attributes_;
    copy.frame_ = old.frame_;
    copy.text_ = old.text_;
    copy.failures_ = old.failures_;
    copy.overrides_ = old.overrides_;
    copy.settable_ = old.settable_;
    copy.valueWrite_ = old.valueWrite_;
    copy.selectedTextWrite_ = old.selectedTextWrite_;
    copy.focusMode_ = old.focusMode_;
    copy.focusable_ = old.focusable_;
    copy.callCost_ = old.callCost_;
    copy.pasteRule_ = old.pasteRule_;
    copy.returnMode_ = old.returnMode_;
    bool wasFocused = old.isFocused();
    if (auto* parent = old.parent()) {
        copy.parent_ = parent;
        auto& siblings = parent->children_;
        auto it = std::find(siblings.begin(), siblings.end(), &old);
        siblings.insert(it, &copy);
    }
    old.destroy();
    if (wasFocused)
        focusNode(app(copy.pid()), copy);
    return copy;
}

// destroy has already cleared any focused or main window id that pointed at this window and
// removed it from the root's children. Each cleared id then falls back to the first remaining
// window, and ids that are still set are kept.
void SimAccessibility::closeWindow(SimAXNode& window) {
    auto& owner = app(window.pid());
    window.destroy();
    for (auto* child : owner.root().children()) {
        if (child->role() != "AXWindow")
            continue;
        owner.focusedWindow_ = owner.focusedWindow_ ? owner.focusedWindow_ : child->id();
        owner.mainWindow_ = owner.mainWindow_ ? owner.mainWindow_ : child->id();
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Reactions to keystrokes

void SimAccessibility::keyEventReached(std::int32_t pid, const KeyEvent& event) {
    // Only key-down events count. A focused node without text ignores space, and Return does
    // nothing unless the focused node has text.
    if (event.type != KeyEventType::keyDown)
        return;
    auto* owner = findApp(pid);
    if (!owner)
        return;
    auto* focused = owner->focusedElement();
    if (isCommandKey(event, key_code::v)) {
        paste(*owner, focused);
    } else if (isCommandKey(event, key_code::c)) {
        copy(*owner, focused);
    } else if (isPlainKey(event, key_code::space)) {
        if (focused)
            focused->insertAtSelection(u" ");
    } else if (isPlainKey(event, key_code::returnKey) && focused && focused->text()) {
        auto* text = focused->text();
        switch (focused->returnMode_) {
        case SimReturnMode::newline:
            focused->insertAtSelection(u"\n");
            break;
        case SimReturnMode::sendAndClear:
        case SimReturnMode::sendAndMisreport: {
            // The send modes empty the value and put the caret at 0. sendAndMisreport then reports
            // the caret where it was before the send.
            auto before = text->selection;
            text->value.clear();
            text->selection = {0, 0};
            text->reportedSelection.reset();
            if (focused->returnMode_ == SimReturnMode::sendAndMisreport)
                text->reportedSelection = before;
            textChanged(*focused);
            break;
        }
        case SimReturnMode::ignore:
            break;
        }
    }
}

// A paste rule on the focused node replaces the application's rule. With no focused element
// nothing happens, even in otherElement mode. The target is found by id when the text lands, so a
// destroyed target receives nothing.
void SimAccessibility::paste(SimAXApp& owner, SimAXNode* focused) {
    auto rule = focused && focused->pasteRule_ ? *focused->pasteRule_ : owner.paste_;
    if (rule.mode == SimPasteMode::ignore || !focused)
        return;
    std::uint64_t target = rule.mode == SimPasteMode::otherElement ? rule.target : focused->id();
    auto land = [this, target, alive = std::weak_ptr<bool>(alive_)](const std::u16string& inserted) {
        auto lock = alive.lock();
        if (!lock || !*lock)
            return;
        if (auto* into = node(target))
            into->insertAtSelection(inserted);
    };
    // When the clipboard holds no text at landing time, nothing is inserted.
    if (rule.mode == SimPasteMode::readsLate) {
        // The clipboard is read when the text lands, whatever it holds by then.
        desktop_.schedule(rule.delay, [this, land, alive = std::weak_ptr<bool>(alive_)] {
            auto lock = alive.lock();
            if (!lock || !*lock)
                return;
            if (auto text = desktop_.pasteboard().contentsString())
                land(toUtf16(*text));
        });
        return;
    }
    // The application reads the clipboard when it handles the keystroke, whenever the text then shows.
    auto text = desktop_.pasteboard().contentsString();
    // A clipboard with no text means nothing is pasted in any of these modes.
    if (!text)
        return;
    auto inserted = toUtf16(*text);
    if (rule.mode == SimPasteMode::late)
        desktop_.schedule(rule.delay, [land, inserted] { land(inserted); });
    else
        land(inserted);
}

// Copies only the real value within the clamped selection. Secure text, an empty selection or a
// disabled copy rule leaves the pasteboard alone. The write happens after the rule's delay and is
// marked as coming from another application.
void SimAccessibility::copy(SimAXApp& owner, SimAXNode* focused) {
    if (!owner.copy_.copiesSelection || !focused || !focused->text() || focused->text()->secure)
        return;
    auto* text = focused->text();
    auto range = clamp(text->selection, static_cast<std::int64_t>(text->value.size()));
    if (range.length == 0)
        return;
    auto selected =
        toUtf8(std::u16string_view(text->value)
                   .substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)));
    desktop_.schedule(owner.copy_.delay, [this, selected, alive = std::weak_ptr<bool>(alive_)] {
        auto lock = alive.lock();
        if (lock && *lock)
            desktop_.pasteboard().writeTextFromOtherApplication(selected);
    });
}

} // namespace orvane::platform::sim
