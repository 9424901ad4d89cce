#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <functional>
#include <string_view>

namespace orvane {

// The onboarding's first page: the product's greeting and one sentence on how a dictation starts, in the words of the
// recording mode stored now (read again each time the sentence is asked for, so a mode changed elsewhere shows the
// next time the page is built). Its one button only reports that the user wants to go on. Main thread.
class WelcomeStep {
public:
    static constexpr std::string_view kTitle = "Добро пожаловать в Tavrin";
    static constexpr std::string_view kHoldToTalkSentence =
        "Удерживайте клавишу и говорите — текст появится в текущем приложении.";
    static constexpr std::string_view kTapToggleSentence =
        "Нажмите клавишу, говорите — текст появится в текущем приложении.";
    static constexpr std::string_view kContinueTitle = "Начать";
    static constexpr std::string_view kCloudNote = "Запись отправляется в облако для распознавания.";

    WelcomeStep(const ChannelDefaults& defaults, std::function<void()> onContinue);

    // Hold-to-talk's sentence only for the stored text "holdToTalk"; the tap sentence otherwise, nothing stored
    // included.
    std::string_view modeSentence() const;
    // "Начать".
    void continueTapped() const;

private:
    const ChannelDefaults& defaults_;
    std::function<void()> onContinue_;
};

} // namespace orvane
