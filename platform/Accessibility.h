#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::platform {

// The platform's accessibility error codes, values as the platform defines them.
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

inline std::int32_t axErrorCode(AXError error) {
    return static_cast<std::int32_t>(error);
}

// One handle to an accessibility element. Handles are cheap to copy; copies share one platform object and with it
// the per-element messaging timeout. Two handles are equal when they denote the same element of the same
// application (the platform's element equality), even when they were obtained separately: a fresh read of the same
// node gives a new handle that compares equal but carries its own (default) timeout.
class AXElement {
public:
    struct Handle {
        const void* owner = nullptr; // the accessibility implementation that made it
        std::uint64_t node = 0;      // the element's identity within that implementation
        std::int32_t pid = 0;
        // The messaging timeout set on this handle, in seconds; none: the global one applies.
        std::optional<float> messagingTimeout;
    };

    AXElement() = default;
    explicit AXElement(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

    bool isNull() const { return !handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    // The identity used for equality and hashing.
    std::uint64_t node() const { return handle_ ? handle_->node : 0; }
    const std::shared_ptr<Handle>& handle() const { return handle_; }

    friend bool operator==(const AXElement& a, const AXElement& b) {
        if (!a.handle_ || !b.handle_)
            return !a.handle_ && !b.handle_;
        return a.handle_->owner == b.handle_->owner && a.handle_->node == b.handle_->node;
    }

private:
    std::shared_ptr<Handle> handle_;
};

struct AXElementHash {
    std::size_t operator()(const AXElement& e) const { return std::hash<std::uint64_t>()(e.node()); }
};

// A character range in UTF-16 units (the platform's range value).
struct AXTextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const AXTextRange&, const AXTextRange&) = default;
};

// A URL value (distinct from a string, as the platform's URL attributes are).
struct AXURL {
    std::string absoluteString;
    friend bool operator==(const AXURL&, const AXURL&) = default;
};

// A typed attribute value, as an attribute copy returns it.
class AXValue {
public:
    using Array = std::vector<AXValue>;
    enum class Type { string, boolean, integer, real, point, size, rect, range, element, url, array };

    AXValue(std::string v) : value_(std::move(v)) {}
    AXValue(const char* v) : value_(std::string(v)) {}
    AXValue(bool v) : value_(v) {}
    AXValue(int v) : value_(std::int64_t{v}) {}
    AXValue(std::int64_t v) : value_(v) {}
    AXValue(double v) : value_(v) {}
    AXValue(Point v) : value_(v) {}
    AXValue(Size v) : value_(v) {}
    AXValue(Rect v) : value_(v) {}
    AXValue(AXTextRange v) : value_(v) {}
    AXValue(AXElement v) : value_(std::move(v)) {}
    AXValue(AXURL v) : value_(std::move(v)) {}
    AXValue(Array v) : value_(std::move(v)) {}

    Type type() const { return static_cast<Type>(value_.index()); }

    // Strict accessors: none for a value of another type.
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    // A number of either kind as a double (the platform's numbers convert freely).
    std::optional<double> asNumber() const;
    std::optional<Point> asPoint() const;
    std::optional<Size> asSize() const;
    std::optional<Rect> asRect() const;
    std::optional<AXTextRange> asRange() const;
    const AXElement* asElement() const { return std::get_if<AXElement>(&value_); }
    const AXURL* asURL() const { return std::get_if<AXURL>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }

    friend bool operator==(const AXValue&, const AXValue&) = default;
    std::string debugDescription() const;

private:
    std::variant<std::string, bool, std::int64_t, double, Point, Size, Rect, AXTextRange, AXElement, AXURL, Array>
        value_;
};

template <class T>
using AXResult = std::expected<T, AXError>;

// Watches accessibility notifications of one application. Callbacks run on the main executor.
class AXObserver {
public:
    virtual ~AXObserver() = default;
    virtual AXError addNotification(const AXElement& element, const std::string& notification) = 0;
    virtual AXError removeNotification(const AXElement& element, const std::string& notification) = 0;
};

// Attribute names the application uses, as the platform spells them.
namespace ax_attribute {
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view roleDescription = "AXRoleDescription";
inline constexpr std::string_view identifier = "AXIdentifier";
inline constexpr std::string_view domIdentifier = "AXDOMIdentifier";
inline constexpr std::string_view title = "AXTitle";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view help = "AXHelp";
inline constexpr std::string_view placeholderValue = "AXPlaceholderValue";
inline constexpr std::string_view enabled = "AXEnabled";
inline constexpr std::string_view focused = "AXFocused";
inline constexpr std::string_view hidden = "AXHidden";
inline constexpr std::string_view modal = "AXModal";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view parent = "AXParent";
inline constexpr std::string_view children = "AXChildren";
inline constexpr std::string_view visibleChildren = "AXVisibleChildren";
inline constexpr std::string_view window = "AXWindow";
inline constexpr std::string_view windows = "AXWindows";
inline constexpr std::string_view mainWindow = "AXMainWindow";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view focusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view focusedApplication = "AXFocusedApplication";
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view selectedText = "AXSelectedText";
inline constexpr std::string_view selectedTextRange = "AXSelectedTextRange";
inline constexpr std::string_view numberOfCharacters = "AXNumberOfCharacters";
inline constexpr std::string_view visibleCharacterRange = "AXVisibleCharacterRange";
inline constexpr std::string_view url = "AXURL";
inline constexpr std::string_view document = "AXDocument";
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";
// Parameterised.
inline constexpr std::string_view stringForRange = "AXStringForRange";
inline constexpr std::string_view boundsForRange = "AXBoundsForRange";
} // namespace ax_attribute

namespace ax_notification {
inline constexpr std::string_view focusedUIElementChanged = "AXFocusedUIElementChanged";
inline constexpr std::string_view valueChanged = "AXValueChanged";
} // namespace ax_notification

// The accessibility interface: reading and writing other applications' user interfaces. Main thread; every call is
// synchronous and may block up to the element's messaging timeout.
class Accessibility {
public:
    using ObserverCallback = std::function<void(const AXElement& element, const std::string& notification)>;

    virtual ~Accessibility() = default;

    virtual AXElement systemWideElement() = 0;
    // An element for the application of `pid`; always made, even for a process that does not exist (reads then
    // fail).
    virtual AXElement applicationElement(std::int32_t pid) = 0;

    [[nodiscard]] virtual AXResult<AXValue> copyAttributeValue(const AXElement& element,
                                                               std::string_view attribute) = 0;
    [[nodiscard]] virtual AXResult<AXValue>
    copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& parameter) = 0;
    [[nodiscard]] virtual AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;
    [[nodiscard]] virtual AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) = 0;
    // Sets how long calls on this element handle may take (seconds; 0 restores the global default). On the
    // system-wide element it sets the global default for every element.
    virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;
    [[nodiscard]] virtual AXResult<std::int32_t> pid(const AXElement& element) = 0;
    virtual AXError performAction(const AXElement& element, std::string_view action) = 0;

    [[nodiscard]] virtual AXResult<std::unique_ptr<AXObserver>> createObserver(std::int32_t pid,
                                                                               ObserverCallback callback) = 0;

    // Whether this process may use the interface; with `prompt`, the system asks the user when it may not.
    virtual bool isProcessTrusted(bool prompt = false) = 0;

    // Convenience reads: the value when it has the type asked for, none on any error or another type.
    std::optional<std::string> stringAttribute(const AXElement& element, std::string_view attribute);
    AXElement elementAttribute(const AXElement& element, std::string_view attribute);
    std::optional<bool> boolAttribute(const AXElement& element, std::string_view attribute);
};

} // namespace orvane::platform
