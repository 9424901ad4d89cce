#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// The accessibility operations the ChatGPT Classic insertion needs, and nothing else. Main thread.
class ChatGPTClassicAXAdapter {
public:
    virtual ~ChatGPTClassicAXAdapter() = default;

    virtual bool isProcessTrusted() = 0;
    // Whether the platform accepted the time-out.
    virtual bool setMessagingTimeout(const platform::AXElement& element, float seconds) = 0;
    // The captured application is frontmost and its focused element is the captured element.
    virtual bool isStillFocused(const FocusedElementCapture& target) = 0;
    virtual std::optional<std::string> stringAttribute(const platform::AXElement& element,
                                                       std::string_view attribute) = 0;
    // Only a Boolean value answers.
    virtual std::optional<bool> booleanAttribute(const platform::AXElement& element, std::string_view attribute) = 0;
    // A range with a non-negative location and length whose end does not overflow.
    virtual std::optional<platform::AXTextRange> selectedTextRange(const platform::AXElement& element) = 0;
    // None when the query failed.
    virtual std::optional<bool> isSettable(const platform::AXElement& element, std::string_view attribute) = 0;
    virtual bool setStringAttribute(const platform::AXElement& element, std::string_view attribute,
                                    const std::string& value) = 0;
    virtual concurrency::UptimeInstant now() = 0;
    // Returns early, without an error, when the task is cancelled.
    virtual concurrency::Task<void> sleep(concurrency::Duration duration) = 0;
};

// The adapter over the accessibility and workspace ports; every read goes through the timed read.
class LiveChatGPTClassicAXAdapter final : public ChatGPTClassicAXAdapter {
public:
    LiveChatGPTClassicAXAdapter(platform::Accessibility& accessibility, const platform::Workspace& workspace,
                                const concurrency::Clocks& clocks)
        : accessibility_(accessibility), workspace_(workspace), clocks_(clocks) {}

    bool isProcessTrusted() override;
    bool setMessagingTimeout(const platform::AXElement& element, float seconds) override;
    bool isStillFocused(const FocusedElementCapture& target) override;
    std::optional<std::string> stringAttribute(const platform::AXElement& element, std::string_view attribute) override;
    std::optional<bool> booleanAttribute(const platform::AXElement& element, std::string_view attribute) override;
    std::optional<platform::AXTextRange> selectedTextRange(const platform::AXElement& element) override;
    std::optional<bool> isSettable(const platform::AXElement& element, std::string_view attribute) override;
    bool setStringAttribute(const platform::AXElement& element, std::string_view attribute,
                            const std::string& value) override;
    concurrency::UptimeInstant now() override;
    concurrency::Task<void> sleep(concurrency::Duration duration) override;

private:
    platform::Accessibility& accessibility_;
    const platform::Workspace& workspace_;
    const concurrency::Clocks& clocks_;
};

// Replaces the composer's selection of the native ChatGPT application through "AXSelectedText" and proves it by reading
// value and caret back; never the clipboard, never a keystroke. Every refusal comes before anything is written.
class ChatGPTClassicAXInsertionTransport {
public:
    enum class DeclineReason {
        secureTextField,
        timeoutConfigurationFailed,
        untrustedAccessibility,
        focusChanged,
        unreadableRole,
        nonEditableRole,
        unreadableFocused,
        notFocused,
        disabled,
        unreadableValue,
        unreadableSelection,
        selectionOutOfBounds,
        unreadableSelectedText,
        selectionMismatch,
        unreadableSettable,
        selectedTextNotSettable,
        cancelled
    };
    enum class UnverifiedReason { dispatchFailed, nilReadback, valueMismatch, caretMismatch };

    struct Verified {
        std::int64_t payloadUTF16 = 0;
        std::int64_t preUTF16 = 0;
        std::optional<std::int64_t> postUTF16;
        std::int64_t reads = 0;
        std::int64_t elapsedMs = 0;
        friend bool operator==(const Verified&, const Verified&) = default;
    };
    struct Declined {
        DeclineReason reason = DeclineReason::cancelled;
        std::int64_t elapsedMs = 0;
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    struct DispatchedUnverified {
        UnverifiedReason reason = UnverifiedReason::dispatchFailed;
        std::int64_t payloadUTF16 = 0;
        std::int64_t preUTF16 = 0;
        std::optional<std::int64_t> postUTF16;
        std::int64_t reads = 0;
        std::int64_t elapsedMs = 0;
        friend bool operator==(const DispatchedUnverified&, const DispatchedUnverified&) = default;
    };
    using Outcome = std::variant<Verified, Declined, DispatchedUnverified>;

    explicit ChatGPTClassicAXInsertionTransport(ChatGPTClassicAXAdapter& adapter) : adapter_(adapter) {}

    concurrency::Task<Outcome> insert(std::string text, FocusedElementCapture target,
                                      std::shared_ptr<InjectionCancellationToken> token);

private:
    ChatGPTClassicAXAdapter& adapter_;
};

std::string_view rawValue(ChatGPTClassicAXInsertionTransport::DeclineReason reason);
std::string_view rawValue(ChatGPTClassicAXInsertionTransport::UnverifiedReason reason);

// The route: refuses a blank text, runs the transport with the live adapter, logs its outcome, records a verified
// insertion and builds the result (a HUD hold for every refusal but a secure field). Main thread.
concurrency::Task<TextInjectionResult> insertViaChatGPTClassicAX(DeliveryRouteEnvironment environment, std::string text,
                                                                 FocusedElementCapture target,
                                                                 RecentInjectionShape shape,
                                                                 std::shared_ptr<InjectionCancellationToken> token);

} // namespace orvane
