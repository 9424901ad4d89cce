#pragma once

#include "platform/Accessibility.h"
#include "platform/KeyboardEvents.h"
#include "platform/sim/SimAXNode.h"

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace orvane::platform::sim {

class SimDesktop;

// One application's accessibility state: its tree (rooted at the application element), focus, and how it behaves.
class SimAXApp {
public:
    SimAXApp(SimAccessibility& world, std::int32_t pid, SimAXNode& root);

    std::int32_t pid() const { return pid_; }
    SimAXNode& root() { return root_; }

    // A window under the application, with its title and frame (top-left origin).
    SimAXNode& addWindow(std::string title, Rect frame);
    SimAXNode* focusedElement() const;
    SimAXNode* focusedWindow() const;
    SimAXNode* mainWindow() const;
    SimAXApp& setFocusedWindow(SimAXNode* window);
    SimAXApp& setMainWindow(SimAXNode* window);
    // No element has the focus (the application reports none).
    SimAXApp& clearFocus();

    // A dark tree: the application exposes no children and reports `deadFocus` (a window or web area, or none) as
    // its focused element, until "AXManualAccessibility" or "AXEnhancedUserInterface" is set to true; it then wakes
    // after `wakeDelay`. Keystrokes still reach the real focused element while the tree is dark.
    SimAXApp& setDark(bool dark, SimAXNode* deadFocus = nullptr);
    bool isDark() const { return dark_; }
    SimAXApp& setWakeDelay(concurrency::Duration delay);
    // The answer to writing "AXManualAccessibility" / "AXEnhancedUserInterface" (attributeUnsupported for an
    // application that does not know it).
    SimAXApp& setManualAccessibilityAnswer(AXError answer);
    SimAXApp& setEnhancedUserInterfaceAnswer(AXError answer);
    bool manualAccessibility() const { return manualAccessibility_; }
    bool enhancedUserInterface() const { return enhancedUserInterface_; }

    SimAXApp& setCallCost(concurrency::Duration cost);
    concurrency::Duration callCost() const { return callCost_; }
    SimAXApp& setHung(bool hung);
    SimAXApp& setRefusesMessagingTimeout(bool refuses);
    SimAXApp& setPasteRule(SimPasteRule rule);
    SimAXApp& setCopyRule(SimCopyRule rule);

private:
    friend class SimAccessibility;
    friend class SimAXNode;

    SimAccessibility& world_;
    const std::int32_t pid_;
    SimAXNode& root_;
    std::uint64_t focusedElement_ = 0;
    std::uint64_t focusedWindow_ = 0;
    std::uint64_t mainWindow_ = 0;
    bool dark_ = false;
    std::uint64_t deadFocus_ = 0;
    concurrency::Duration wakeDelay_{0};
    bool wakeScheduled_ = false;
    AXError manualAnswer_ = AXError::success;
    AXError enhancedAnswer_ = AXError::success;
    bool manualAccessibility_ = false;
    bool enhancedUserInterface_ = false;
    concurrency::Duration callCost_;
    bool hung_ = false;
    bool refusesTimeout_ = false;
    SimPasteRule paste_;
    SimCopyRule copy_;
};

// The simulated accessibility interface: every application's tree, system-wide focus, timing (each call costs
// virtual time; a hung element costs its whole messaging timeout), errors, staleness and the reactions of
// applications to Command-V, Command-C, Return and Space.
class SimAccessibility final : public Accessibility {
public:
    static constexpr float kDefaultMessagingTimeout = 6.0f;
    static constexpr concurrency::Duration kDefaultCallCost = std::chrono::microseconds(250);

    explicit SimAccessibility(SimDesktop& desktop);
    ~SimAccessibility() override;

    // Accessibility
    AXElement systemWideElement() override;
    AXElement applicationElement(std::int32_t pid) override;
    [[nodiscard]] AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    [[nodiscard]] AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element,
                                                                    std::string_view attribute,
                                                                    const AXValue& parameter) override;
    [[nodiscard]] AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    [[nodiscard]] AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    [[nodiscard]] AXResult<std::int32_t> pid(const AXElement& element) override;
    AXError performAction(const AXElement& element, std::string_view action) override;
    [[nodiscard]] AXResult<std::unique_ptr<AXObserver>> createObserver(std::int32_t pid,
                                                                       ObserverCallback callback) override;
    bool isProcessTrusted(bool prompt = false) override;

    // World.
    // The application of `pid` (created with an empty tree on first use).
    SimAXApp& app(std::int32_t pid);
    SimAXApp* findApp(std::int32_t pid);
    // The application quit for good: its tree and its nodes go (handles to them read as dead). Whoever held on to
    // one of its nodes or its SimAXApp must have let go.
    void forgetApp(std::int32_t pid);
    SimAXNode* node(std::uint64_t id);
    // A handle to a node, as a read would return it (a fresh handle each time).
    AXElement element(const SimAXNode& node);
    // The node behind a handle; none for the system-wide element, foreign or dead handles.
    SimAXNode* nodeOf(const AXElement& element);

    // The system-wide focus disagrees with the application's own: it reports `node` (none: follow the frontmost).
    void setSystemWideFocus(SimAXNode* node);
    // Every call answers apiDisabled.
    void setApiDisabled(bool disabled) { apiDisabled_ = disabled; }
    // The element is re-created (a composer rebuilt by its web page): the old node dies, a copy with a new identity
    // takes its place in the tree and, when the old one had the focus, the focus.
    SimAXNode& recreate(SimAXNode& node);
    // The window closes: it and its subtree die; the focus moves to the application's next window, or none.
    void closeWindow(SimAXNode& window);

    // Called by the keyboard when a key event reaches the frontmost application `pid`.
    void keyEventReached(std::int32_t pid, const KeyEvent& event);

    std::size_t nodeCount() const { return nodes_.size(); }

private:
    friend class SimAXNode;
    friend class SimAXApp;
    class Observer;

    struct Target {
        SimAXNode* node = nullptr;
        SimAXApp* app = nullptr;
        bool systemWide = false;
    };

    SimAXNode& makeNode(std::int32_t pid);
    [[nodiscard]] std::expected<Target, AXError> begin(const AXElement& element, std::string_view operation,
                                                       std::string_view detail);
    float timeoutOf(const AXElement& element) const;
    void spend(concurrency::Duration cost);

    [[nodiscard]] AXResult<AXValue> readSystemWide(std::string_view attribute);
    [[nodiscard]] AXResult<AXValue> readNode(SimAXApp& app, SimAXNode& node, std::string_view attribute);
    std::optional<AXResult<AXValue>> readComputed(SimAXApp& app, SimAXNode& node, std::string_view attribute);
    [[nodiscard]] AXResult<AXValue> readText(const SimAXNode& node, std::string_view attribute);
    [[nodiscard]] AXResult<AXValue> boundsOfRange(const SimAXNode& node, AXTextRange range, std::int64_t length);
    AXError writeNode(SimAXApp& app, SimAXNode& node, std::string_view attribute, const AXValue& value);
    AXError writeText(SimAXNode& node, const SimWriteRule& rule, std::u16string proposed, AXTextRange caret);
    AXError writeAppSwitch(SimAXApp& app, std::string_view attribute, const AXValue& value);
    bool defaultSettable(const SimAXApp& app, const SimAXNode& node, std::string_view attribute) const;
    SimAXNode* effectiveFocus(SimAXApp& app);

    void focusNode(SimAXApp& app, SimAXNode& node);
    void textChanged(SimAXNode& node);
    void emit(std::int32_t pid, SimAXNode& node, std::string_view notification);
    void paste(SimAXApp& app, SimAXNode* focused);
    void copy(SimAXApp& app, SimAXNode* focused);

    SimDesktop& desktop_;
    std::unordered_map<std::uint64_t, std::unique_ptr<SimAXNode>> nodes_;
    std::map<std::int32_t, std::unique_ptr<SimAXApp>> apps_;
    std::uint64_t nextNode_ = 16;
    std::optional<float> globalTimeout_;
    bool apiDisabled_ = false;
    std::uint64_t systemWideFocus_ = 0;
    std::map<std::uint64_t, Observer*> observers_;
    std::uint64_t nextObserver_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane::platform::sim
