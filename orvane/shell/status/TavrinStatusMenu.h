#pragma once

#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "platform/Menu.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The menu that opens from the status item, built anew at every render and never edited in place: its contents are
// what held when it was built; the actions read the current state when chosen.
struct TavrinStatusMenu {
    // The actions the status item controller answers.
    static constexpr std::string_view kOpenStatusWindow = "openStatusWindow";
    static constexpr std::string_view kCopyLastTranscript = "copyLastTranscript";
    static constexpr std::string_view kCopyLateCloudTranscript = "copyLateCloudTranscript:";
    static constexpr std::string_view kOpenHistoryWindow = "openHistoryWindow";
    static constexpr std::string_view kOpenLatestFeedback = "openLatestFeedback";
    static constexpr std::string_view kOpenSettingsWindow = "openSettingsWindow";
    static constexpr std::string_view kQuit = "quit";
    // A late text is shown on one line, cut to this many user-perceived characters.
    static constexpr std::size_t kLateTextPreviewLength = 60;

    struct Inputs {
        bool canCopyLastTranscript = false;
        bool feedbackEnabled = false;
        bool hasLatestFeedbackTarget = false;
        std::vector<LateCloudCopyTarget> lateCloudCopyTargets = {};
        // The controller; the update entry goes to the update action, which enables it when a check can run.
        std::weak_ptr<platform::MenuItemTarget> controller = {};
        std::weak_ptr<platform::MenuItemTarget> updateAction = {};
    };

    static platform::Menu make(const Inputs& inputs);
    // "Скопировать: " and the text on one line, cut to its first 60 user-perceived characters.
    static std::string lateTextTitle(std::string_view text);
};

} // namespace orvane
