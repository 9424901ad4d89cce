#pragma once

#include "orvane/records/TextOptions.h"
#include "orvane/settings/TavrinTextChoiceMenu.h"
#include "orvane/settings/TextStyleExample.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class TavrinSettingsViewState;

// The Text page ("Текст"): how strongly a transcript is edited (the mode cards), how the result is formatted (the
// sign after a greeting, the quotes, lower case), and a live example of one dictation under the current choice. It
// keeps nothing of its own beyond its two menus' open state: it reads the settings view's working copies and writes
// every change through the view to the stores. Main thread only.
class TavrinSettingsTextPage {
public:
    static constexpr std::string_view kTitle = "Текст";
    static constexpr std::string_view kIntroduction =
        "Настройте редактуру и оформление под себя. Результат показан в примере ниже.";
    static constexpr std::string_view kModeCaption = "Редактура";
    static constexpr std::string_view kModeNote = "Пунктуация и оформление работают во всех режимах.";
    static constexpr std::array kOfferedModes{TextProcessingMode::repairOnly, TextProcessingMode::minimal,
                                              TextProcessingMode::light};
    static constexpr std::string_view kStyleSectionTitle = "Оформление";
    static constexpr std::string_view kGreetingTitle = "Знак после приветствия";
    static constexpr std::string_view kGreetingCaption = "Дальше текст идёт с нового абзаца.";
    static constexpr std::string_view kQuotesTitle = "Кавычки";
    static constexpr std::string_view kQuotesCaption = "Для цитат и названий.";
    static constexpr std::string_view kLowercaseTitle = "Строчные буквы";
    static constexpr std::string_view kLowercaseCaption = "Имена сохраняют заглавную букву.";
    static constexpr std::string_view kLowercaseAccessibilityLabel = "Строчные буквы, кроме распознанных имён";
    static constexpr std::string_view kExampleSectionTitle = "Как это будет выглядеть";
    static constexpr std::string_view kSpokenHeader = "Вы говорите";
    static constexpr std::string_view kExampleIdentifier = "settings-text-style-example";
    static constexpr std::string_view kLegend = "Зачёркнуто то, что убрано. Подчёркнуто то, что исправлено.";
    // Card geometry.
    static constexpr double kCardMinimumColumnWidth = 185;
    static constexpr double kCardSpacing = 12;
    static constexpr double kCardHeight = 96;
    static constexpr double kCardInset = 12;
    static constexpr double kCardCornerRadius = 10;
    static constexpr double kExampleMinimumColumnWidth = 260;

    // One mode card as drawn.
    struct ModeCard {
        TextProcessingMode mode = TextProcessingMode::minimal;
        std::string title;       // also the accessibility label
        std::string description; // also the accessibility hint
        bool selected = false;
        bool focused = false;
        std::string_view symbol;      // "checkmark.circle.fill" selected, "circle" otherwise
        std::string_view symbolColor; // "accent" or "textTertiary"
        std::string_view borderColor; // "accent" or "border"
        double borderWidth = 0;       // 1.5 or 0.5
        std::string_view accessibilityValue;

        friend bool operator==(const ModeCard&, const ModeCard&) = default;
    };

    explicit TavrinSettingsTextPage(TavrinSettingsViewState& state);

    // ---- Mode block: absent for the models that edit on their own (`ultra`, `custom`).
    static bool showsModeBlock(TranscriptionModel model);
    bool showsModeBlock() const { return showsModeBlock(*transcriptionModel_); }
    std::vector<ModeCard> modeCards() const;
    // A card's action: selects and stores its mode, also when it is the current one.
    void clickModeCard(TextProcessingMode mode);
    // Keyboard focus moved to a card (or away from all of them).
    void focusModeCard(std::optional<TextProcessingMode> mode);
    // Return without modifiers activates the focused card; nothing when no card holds the focus.
    void pressReturn(bool withModifiers);

    // ---- Section "Оформление".
    TavrinTextChoiceMenu<DictationGreetingSign>& greetingMenu() { return greetingMenu_; }
    TavrinTextChoiceMenu<DictationQuoteStyle>& quotesMenu() { return quotesMenu_; }
    bool lowercaseSwitch() const;
    void setLowercaseSwitch(bool on);

    // ---- Section "Как это будет выглядеть".
    TextStyleExampleSource spokenSentence() const;
    // "Результат · " and the selected mode's title.
    std::string resultHeader() const;
    std::string result() const;
    // The invisible copy under the result: the longest variant, so the column keeps one height for every mode.
    std::string hiddenResult() const;
    // Opaque for the modes that remove or correct something; transparent (its space kept) for the other two.
    bool legendVisible() const;

private:
    TavrinSettingsViewState& state_;
    const concurrency::Published<TranscriptionModel>& transcriptionModel_;
    TavrinTextChoiceMenu<DictationGreetingSign> greetingMenu_;
    TavrinTextChoiceMenu<DictationQuoteStyle> quotesMenu_;
};

} // namespace orvane
