#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace orvane {

// The onboarding's privacy promise: neither audio nor text is kept after processing. Its one button only reports
// that the user wants to go on. Main thread.
class PrivacyStep {
public:
    static constexpr std::string_view kTitle = "Ваши слова остаются вашими";
    static constexpr std::string_view kSentence =
        "После обработки Tavrin не сохраняет аудио и текст на своих серверах.";
    static constexpr std::string_view kContinueTitle = "Отлично";
    static constexpr std::string_view kEmblemSymbol = "hand.raised.fill";

    explicit PrivacyStep(std::function<void()> onContinue) : onContinue_(std::move(onContinue)) {}

    // "Отлично".
    void continueTapped() const {
        if (onContinue_)
            onContinue_();
    }

private:
    std::function<void()> onContinue_;
};

} // namespace orvane
