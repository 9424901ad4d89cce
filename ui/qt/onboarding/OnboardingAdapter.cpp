/*
 * Translates the onboarding model into Qt values for QML and forwards the view's actions back to
 * it. Fixed labels come from the step types' constants as one texts map. Every other getter asks
 * the model afresh, so a single changed signal, emitted through the model's onChange subscription,
 * makes QML re-read them all. Hotkey-page getters first look up that page and its popover or
 * sheet. Any of these may be null, and each getter then falls back to an empty string, an empty
 * list or false. Actions aimed at an absent page, popover or sheet do nothing.
 */
#include "ui/qt/onboarding/OnboardingAdapter.h"

#include "orvane/settings/TavrinOnboardingView.h"
#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

namespace {

QString onboardingText(std::string_view text) {
    // Uses the view's size rather than a terminating null, so a view into a larger string converts
    // exactly.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList onboardingTextList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

} // namespace

OnboardingAdapter::OnboardingAdapter(std::shared_ptr<TavrinOnboardingView> model, QObject* parent)
    : QObject(parent), model_(std::move(model)), subscription_(model_->onChange([this] { Q_EMIT changed(); })) {}

OnboardingAdapter::~OnboardingAdapter() = default;

QVariantMap OnboardingAdapter::texts() const {
    // A fresh map is built on each call. The property is CONSTANT, so QML does not re-read it on
    // changed.
    return {
        {"windowTitle", onboardingText(TavrinOnboardingView::kWindowTitle)},
        {"back", onboardingText(TavrinOnboardingView::kBackTitle)},
        {"backSymbol", onboardingText(TavrinOnboardingView::kBackSymbol)},
        {"welcomeTitle", onboardingText(WelcomeStep::kTitle)},
        {"welcomeContinue", onboardingText(WelcomeStep::kContinueTitle)},
        {"welcomeNote", onboardingText(WelcomeStep::kCloudNote)},
        {"privacyTitle", onboardingText(PrivacyStep::kTitle)},
        {"privacySentence", onboardingText(PrivacyStep::kSentence)},
        {"privacyContinue", onboardingText(PrivacyStep::kContinueTitle)},
        {"privacySymbol", onboardingText(PrivacyStep::kEmblemSymbol)},
        {"permissionsTitle", onboardingText(PermissionsStep::kTitle)},
        {"permissionsSubtitle", onboardingText(PermissionsStep::kSubtitle)},
        {"permissionsContinue", onboardingText(PermissionsStep::kContinueTitle)},
        {"permissionRequest", onboardingText(PermissionsStep::kRequestTitle)},
        {"permissionGranted", onboardingText(PermissionsStep::kGrantedText)},
        {"microphoneIcon", onboardingText(PermissionsStep::kMicrophoneIcon)},
        {"microphoneLabel", onboardingText(PermissionsStep::kMicrophoneLabel)},
        {"microphoneDescription", onboardingText(PermissionsStep::kMicrophoneDescription)},
        {"accessibilityIcon", onboardingText(PermissionsStep::kAccessibilityIcon)},
        {"accessibilityLabel", onboardingText(PermissionsStep::kAccessibilityLabel)},
        {"accessibilityDescription", onboardingText(PermissionsStep::kAccessibilityDescription)},
        {"hotkeyTitle", onboardingText(HotkeyPickStep::kTitle)},
        {"hotkeyRowTitle", onboardingText(HotkeyPickStep::kRowTitle)},
        {"hotkeyContinue", onboardingText(HotkeyPickStep::kContinueTitle)},
        {"sheetTitle", onboardingText(CustomHotkeyCaptureSheet::kTitle)},
        {"sheetWaiting", onboardingText(CustomHotkeyCaptureSheet::kWaitingText)},
        {"sheetCancel", onboardingText(CustomHotkeyCaptureSheet::kCancelTitle)},
        {"sheetConfirm", onboardingText(CustomHotkeyCaptureSheet::kConfirmTitle)},
    };
}

QString OnboardingAdapter::step() const {
    // The current step reaches QML as the string that caseName gives for it.
    return onboardingText(caseName(model_->currentStep()));
}
int OnboardingAdapter::dotsTotal() const {
    return static_cast<int>(model_->dotsTotal());
}
int OnboardingAdapter::dotsCurrent() const {
    return static_cast<int>(model_->dotsCurrent());
}
bool OnboardingAdapter::showsBack() const {
    return model_->showsBackButton();
}
bool OnboardingAdapter::backEnabled() const {
    return model_->isBackEnabled();
}
QString OnboardingAdapter::welcomeSentence() const {
    return onboardingText(model_->welcomeStep().modeSentence());
}
bool OnboardingAdapter::microphoneGranted() const {
    return model_->permissionsStep().microphoneGranted();
}
bool OnboardingAdapter::accessibilityGranted() const {
    return model_->permissionsStep().accessibilityGranted();
}

QString OnboardingAdapter::permissionsHint() const {
    const auto hint = model_->permissionsStep().hint();
    // No hint maps to an empty string.
    return hint ? onboardingText(*hint) : QString();
}

bool OnboardingAdapter::permissionsContinueEnabled() const {
    return model_->permissionsStep().isContinueEnabled();
}

QString OnboardingAdapter::hotkeyModeSentence() const {
    // hotkeyStep may be null, and every hotkey getter and action checks for that before going
    // further.
    const auto* page = model_->hotkeyStep();
    return page ? onboardingText(page->modeSentence()) : QString();
}

QString OnboardingAdapter::recommendationLeading() const {
    const auto* page = model_->hotkeyStep();
    // The recommendation comes as three runs: leading, bold and trailing. Each getter reads one
    // run from the same page.
    return page ? onboardingText(page->recommendationText().leading) : QString();
}

QString OnboardingAdapter::recommendationBold() const {
    const auto* page = model_->hotkeyStep();
    return page ? onboardingText(page->recommendationText().bold) : QString();
}

QString OnboardingAdapter::recommendationTrailing() const {
    const auto* page = model_->hotkeyStep();
    return page ? onboardingText(page->recommendationText().trailing) : QString();
}

bool OnboardingAdapter::hotkeyContinueEnabled() const {
    const auto* page = model_->hotkeyStep();
    // False without a hotkey page, so the continue button stays disabled.
    return page && page->isContinueEnabled();
}

QStringList OnboardingAdapter::pillKeyCaps() const {
    auto* page = model_->hotkeyStep();
    return page ? onboardingTextList(page->pill().keyCaps()) : QStringList();
}

QString OnboardingAdapter::pillNoHotkeyText() const {
    auto* page = model_->hotkeyStep();
    // Two absences fold into one empty string: there is no page, or the pill has no such text.
    const auto text = page ? page->pill().noHotkeyText() : std::nullopt;
    return text ? onboardingText(*text) : QString();
}

bool OnboardingAdapter::pickerOpen() const {
    const auto* page = model_->hotkeyStep();
    // The picker counts as open exactly when the page has a popover.
    return page && page->popover();
}

QVariantList OnboardingAdapter::popoverItems() const {
    const auto* page = model_->hotkeyStep();
    // The result is an empty list both when there is no page and when there is no popover.
    const auto* popover = page ? page->popover() : nullptr;
    QVariantList items;
    if (!popover)
        return items;
    for (const auto& item : popover->items().get()) {
        // Any item that is neither a divider nor a custom row is reported as a preset.
        const char* kind = item.kind == HotkeyPresetPopover::ItemKind::divider     ? "divider"
                           : item.kind == HotkeyPresetPopover::ItemKind::customRow ? "custom"
                                                                                   : "preset";
        // Each row goes through the shared settings picker conversion, with this kind string added
        // to its map.
        items.append(settingsPickerRowData(item.row, QString::fromLatin1(kind)));
    }
    return items;
}

bool OnboardingAdapter::sheetOpen() const {
    const auto* page = model_->hotkeyStep();
    // Mirrors pickerOpen: the sheet is open exactly when the page has a custom sheet.
    return page && page->customSheet();
}

QString OnboardingAdapter::sheetExplanation() const {
    const auto* page = model_->hotkeyStep();
    const auto* sheet = page ? page->customSheet() : nullptr;
    return sheet ? onboardingText(sheet->explanation()) : QString();
}

QStringList OnboardingAdapter::sheetKeyCaps() const {
    const auto* page = model_->hotkeyStep();
    const auto* sheet = page ? page->customSheet() : nullptr;
    return sheet ? onboardingTextList(sheet->keyCaps()) : QStringList();
}

bool OnboardingAdapter::sheetConfirmEnabled() const {
    const auto* page = model_->hotkeyStep();
    const auto* sheet = page ? page->customSheet() : nullptr;
    // False without a sheet, so the confirm button stays disabled.
    return sheet && sheet->isConfirmEnabled();
}

void OnboardingAdapter::appeared() {
    // Forwarded as it is; the view decides when to call it.
    model_->handleAppear();
}
void OnboardingAdapter::continueWelcome() {
    model_->welcomeStep().continueTapped();
}
void OnboardingAdapter::continuePrivacy() {
    model_->privacyStep().continueTapped();
}
void OnboardingAdapter::requestMicrophone() {
    model_->permissionsStep().requestMicrophone();
}
void OnboardingAdapter::requestAccessibility() {
    model_->permissionsStep().requestAccessibility();
}
void OnboardingAdapter::continuePermissions() {
    model_->permissionsStep().continueTapped();
}
void OnboardingAdapter::goBack() {
    model_->goBack();
}

void OnboardingAdapter::togglePicker() {
    // With no hotkey page the click is dropped.
    if (auto* page = model_->hotkeyStep())
        page->togglePicker();
}

void OnboardingAdapter::dismissPicker() {
    if (auto* page = model_->hotkeyStep())
        page->dismissPicker();
}

void OnboardingAdapter::clickPopoverItem(int index) {
    auto* page = model_->hotkeyStep();
    // Negative indexes are rejected before the cast, which would otherwise turn -1 into a huge
    // size_t. Indexes past the end are left to the popover.
    if (auto* popover = page ? page->popover() : nullptr; popover && index >= 0)
        popover->click(static_cast<std::size_t>(index));
}

void OnboardingAdapter::hoverPopoverItem(int index, bool hovering) {
    auto* page = model_->hotkeyStep();
    // Same guard as clickPopoverItem: hover reaches the popover only for a non-negative index
    // while one exists.
    if (auto* popover = page ? page->popover() : nullptr; popover && index >= 0)
        popover->setHovering(static_cast<std::size_t>(index), hovering);
}

void OnboardingAdapter::continueHotkey() {
    if (auto* page = model_->hotkeyStep())
        page->continueTapped();
}

void OnboardingAdapter::cancelSheet() {
    auto* page = model_->hotkeyStep();
    // Cancel and confirm reach only a sheet that exists; otherwise nothing happens.
    if (auto* sheet = page ? page->customSheet() : nullptr)
        sheet->cancel();
}

void OnboardingAdapter::confirmSheet() {
    auto* page = model_->hotkeyStep();
    if (auto* sheet = page ? page->customSheet() : nullptr)
        sheet->confirm();
}

} // namespace orvane::ui
