/*
 * Presents the Text settings page from the view state. The mode cards come from the stored
 * processing mode and the focused mode. The two menus and the lowercase switch are bound to the
 * text style preferences. The example is built from the current mode and those preferences. The
 * page writes through the view state and reads every value back from it. The mode block, and with
 * it the cards and the Return shortcut, exists only for models other than ultra and custom.
 */
#include "orvane/settings/TavrinSettingsTextPage.h"

#include "orvane/settings/TavrinSettingsViewState.h"

#include <algorithm>

namespace orvane {

// Both menus capture the state by reference, so each read sees the current preferences.
// updateTextStyle gets std::nullopt for every field left alone: picking a quote style passes
// (nullopt, style, nullopt), which keeps the greeting sign and lower case as they are.
TavrinSettingsTextPage::TavrinSettingsTextPage(TavrinSettingsViewState& state)
    : state_(state), transcriptionModel_(state.transcriptionModel()),
      greetingMenu_({
          .selection = [&state] { return state.textStylePreferences()->greeting; },
          .select = [&state](DictationGreetingSign sign) { state.updateTextStyle(sign, std::nullopt, std::nullopt); },
          .options = {kAllDictationGreetingSigns.begin(), kAllDictationGreetingSigns.end()},
          .unavailableOptions = {},
          .accessibilityLabel = std::string(kGreetingTitle),
          .optionTitle = [](DictationGreetingSign sign) { return std::string(title(sign)); },
      }),
      quotesMenu_({
          .selection = [&state] { return state.textStylePreferences()->quotes; },
          .select = [&state](DictationQuoteStyle style) { state.updateTextStyle(std::nullopt, style, std::nullopt); },
          .options = {kAllDictationQuoteStyles.begin(), kAllDictationQuoteStyles.end()},
          .unavailableOptions = {},
          .accessibilityLabel = std::string(kQuotesTitle),
          .optionTitle = [](DictationQuoteStyle style) { return std::string(title(style)); },
      }) {}

bool TavrinSettingsTextPage::showsModeBlock(TranscriptionModel model) {
    // True for every model except ultra and custom.
    return model != TranscriptionModel::ultra && model != TranscriptionModel::custom;
}

std::vector<TavrinSettingsTextPage::ModeCard> TavrinSettingsTextPage::modeCards() const {
    std::vector<ModeCard> cards;
    // For ultra or custom the list is empty, so no card is drawn.
    if (!showsModeBlock())
        return cards;
    // If the stored mode is not one of kOfferedModes, no card comes out selected.
    const TextProcessingMode current = *state_.textProcessingMode();
    const std::optional<TextProcessingMode> focused = *state_.focusedTextMode;
    // Cards follow kOfferedModes in order: repairOnly, minimal, light.
    for (const TextProcessingMode mode : kOfferedModes) {
        const bool selected = mode == current;
        cards.push_back({
            .mode = mode,
            .title = std::string(title(mode)),
            .description = std::string(hint(mode)),
            .selected = selected,
            .focused = focused == mode,
            .symbol = selected ? "checkmark.circle.fill" : "circle",
            .symbolColor = selected ? "accent" : "textTertiary",
            .borderColor = selected ? "accent" : "border",
            .borderWidth = selected ? 1.5 : 0.5,
            .accessibilityValue = selected ? "Выбрано" : "Не выбрано",
        });
    }
    return cards;
}

void TavrinSettingsTextPage::clickModeCard(TextProcessingMode mode) {
    state_.selectTextProcessingMode(mode);
}

void TavrinSettingsTextPage::focusModeCard(std::optional<TextProcessingMode> mode) {
    state_.focusedTextMode = mode;
}

void TavrinSettingsTextPage::pressReturn(bool withModifiers) {
    const std::optional<TextProcessingMode> focused = *state_.focusedTextMode;
    // Return acts only with no modifier, a focused card, the block shown and an offered mode
    // focused. For example, focus left on light after switching to ultra does nothing.
    if (withModifiers || !focused || !showsModeBlock() ||
        std::ranges::find(kOfferedModes, *focused) == kOfferedModes.end())
        return;
    // Goes through clickModeCard, so the mode is stored even when it is already current.
    clickModeCard(*focused);
}

bool TavrinSettingsTextPage::lowercaseSwitch() const {
    return state_.textStylePreferences()->alwaysLowercase;
}

void TavrinSettingsTextPage::setLowercaseSwitch(bool on) {
    state_.updateTextStyle(std::nullopt, std::nullopt, on);
}

TextStyleExampleSource TavrinSettingsTextPage::spokenSentence() const {
    // The spoken sentence depends on both the mode and the lowercase switch.
    return textStyleExampleSource(*state_.textProcessingMode(), lowercaseSwitch());
}

std::string TavrinSettingsTextPage::resultHeader() const {
    return "Результат · " + std::string(title(*state_.textProcessingMode()));
}

std::string TavrinSettingsTextPage::result() const {
    return textStyleExample(*state_.textProcessingMode(), *state_.textStylePreferences());
}

std::string TavrinSettingsTextPage::hiddenResult() const {
    // Fixed to repairOnly whatever mode is selected, but with the current preferences, so it still
    // follows greeting, quote and lowercase changes.
    return textStyleExample(TextProcessingMode::repairOnly, *state_.textStylePreferences());
}

bool TavrinSettingsTextPage::legendVisible() const {
    const TextProcessingMode mode = *state_.textProcessingMode();
    // Only minimal and light give true; repairOnly and any other mode give false.
    return mode == TextProcessingMode::minimal || mode == TextProcessingMode::light;
}

} // namespace orvane
