#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct DictationSessionPublishedState;
class SessionPermissionRequestRole;

// One permission's row: its symbol, name and explanation, whether it is granted (then the row shows "Разрешено"
// instead of its "Разрешить" button), and what the button does.
struct PermissionRow {
    std::string_view icon;
    std::string_view label;
    std::string_view description;
    bool granted = false;
    std::function<void()> action;
};

// The onboarding's permissions page: the microphone and Accessibility rows with their live state, taken from the
// session's published statuses (which re-render the page as they change), the request buttons, which write a trace
// line and ask the session, and "Продолжить", enabled only while both are granted. It keeps no state and never moves
// on by itself. Main thread.
class PermissionsStep {
public:
    static constexpr std::string_view kTitle = "Разрешения";
    static constexpr std::string_view kSubtitle =
        "Tavrin нужен доступ к микрофону и вставке текста в другие приложения.";
    static constexpr std::string_view kMissingHint = "Для работы Tavrin нужны оба разрешения.";
    static constexpr std::string_view kContinueTitle = "Продолжить";
    static constexpr std::string_view kRequestTitle = "Разрешить";
    static constexpr std::string_view kGrantedText = "Разрешено";
    static constexpr std::string_view kMicrophoneIcon = "mic.fill";
    static constexpr std::string_view kMicrophoneLabel = "Микрофон";
    static constexpr std::string_view kMicrophoneDescription = "Чтобы Tavrin мог слышать вашу речь.";
    static constexpr std::string_view kAccessibilityIcon = "accessibility";
    static constexpr std::string_view kAccessibilityLabel = "Универсальный доступ";
    static constexpr std::string_view kAccessibilityDescription =
        "Чтобы Tavrin мог вставлять текст в активное приложение.";
    static constexpr std::string_view kMicrophoneTappedLine = "onboarding: request microphone tapped";
    static constexpr std::string_view kAccessibilityTappedLine = "onboarding: request accessibility tapped";

    PermissionsStep(const DictationSessionPublishedState& session, SessionPermissionRequestRole& requests,
                    std::function<void(std::string_view)> appendLaunchTrace, std::function<void()> onContinue);

    // Only an authorized microphone counts; undetermined, denied and restricted do not.
    bool microphoneGranted() const;
    bool accessibilityGranted() const;
    bool bothPermissionsGranted() const { return microphoneGranted() && accessibilityGranted(); }

    // Microphone, then Accessibility.
    std::array<PermissionRow, 2> rows() const;
    // The footer's hint, shown while a permission is missing.
    std::optional<std::string_view> hint() const;
    bool isContinueEnabled() const { return bothPermissionsGranted(); }

    // The rows' buttons: one trace line and one request each; repeated clicks repeat the request.
    void requestMicrophone() const;
    void requestAccessibility() const;
    // "Продолжить": a disabled button ignores the click.
    void continueTapped() const;

private:
    void trace(std::string_view line) const;

    const DictationSessionPublishedState& session_;
    SessionPermissionRequestRole& requests_;
    std::function<void(std::string_view)> appendLaunchTrace_;
    std::function<void()> onContinue_;
};

} // namespace orvane
