/*
 * Maps five injection enums to and from the strings they are stored or logged under, each through
 * one constant table of rows. rawValue and caseName look a case up in its table, and the FromRaw
 * functions search the same table by string. Each string and its case are thus paired once and
 * serve both directions. Outcomes have only the forward lookup.
 */
#include "orvane/injection/targeting/InjectionRecords.h"

#include "orvane/records/RawValueTable.h"

#include <array>

namespace orvane {
namespace {

using rawvalues::Row;

// The array size must equal the row count, so adding a case means adding its row and raising the
// size. Changing a string changes what previously written values decode to.
constexpr std::array<Row<TextInjectionMethod>, 9> kMethods = {{
    {TextInjectionMethod::accessibilityValue, "accessibilityValue"},
    {TextInjectionMethod::clipboardPaste, "clipboardPaste"},
    {TextInjectionMethod::simulatedKeystrokes, "simulatedKeystrokes"},
    {TextInjectionMethod::clipboardReady, "clipboardReady"},
    {TextInjectionMethod::blindBrowserPaste, "blindBrowserPaste"},
    {TextInjectionMethod::blindElectronChatPaste, "blindElectronChatPaste"},
    {TextInjectionMethod::terminalElectronChatBlindPaste, "terminalElectronChatBlindPaste"},
    {TextInjectionMethod::blindUnknownHostPaste, "blindUnknownHostPaste"},
    {TextInjectionMethod::none, "none"},
}};

// Strings here are snake_case, while the method and outcome tables use camelCase; each table keeps
// its own spelling when rows are added.
constexpr std::array<Row<TextDeliveryVerification>, 3> kVerifications = {{
    {TextDeliveryVerification::verified, "verified"},
    {TextDeliveryVerification::dispatchedUnverified, "dispatched_unverified"},
    {TextDeliveryVerification::notVerified, "not_verified"},
}};

constexpr std::array<Row<TelegramFocusResolutionSource>, 4> kTelegramSources = {{
    {TelegramFocusResolutionSource::agreed, "agreed"},
    {TelegramFocusResolutionSource::systemWideOnly, "system_wide_only"},
    {TelegramFocusResolutionSource::systemWidePreferred, "system_wide_preferred"},
    {TelegramFocusResolutionSource::windowFallback, "window_fallback"},
}};

// Covers direct capture and the browser rescue paths; a new capture route needs a row here to have
// a string at all.
constexpr std::array<Row<FocusedElementCaptureProvenance>, 7> kProvenances = {{
    {FocusedElementCaptureProvenance::direct, "direct"},
    {FocusedElementCaptureProvenance::existingTriggerRescue, "existing_trigger_rescue"},
    {FocusedElementCaptureProvenance::browserMenuRetry, "browser_menu_retry"},
    {FocusedElementCaptureProvenance::browserMenuOwnerRelation, "browser_menu_owner_relation"},
    {FocusedElementCaptureProvenance::browserDirectFocusRescue, "browser_direct_focus_rescue"},
    {FocusedElementCaptureProvenance::browserWindowFocusRescue, "browser_window_focus_rescue"},
    {FocusedElementCaptureProvenance::browserWebAreaFocusRescue, "browser_webarea_focus_rescue"},
}};

// Outcomes reuse the clipboardReady and dispatchedUnverified spellings found in other tables, but
// each table is searched on its own, so they do not collide.
constexpr std::array<Row<TextInjectionOutcome>, 5> kOutcomes = {{
    {TextInjectionOutcome::injected, "injected"},
    {TextInjectionOutcome::blockedSecureField, "blockedSecureField"},
    {TextInjectionOutcome::clipboardReady, "clipboardReady"},
    {TextInjectionOutcome::dispatchedUnverified, "dispatchedUnverified"},
    {TextInjectionOutcome::skippedEmptyTranscript, "skippedEmptyTranscript"},
}};

} // namespace

std::string_view rawValue(TextInjectionMethod method) {
    return rawvalues::rawOf(kMethods, method);
}
std::optional<TextInjectionMethod> textInjectionMethodFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kMethods, raw);
}

std::string_view rawValue(TextDeliveryVerification verification) {
    return rawvalues::rawOf(kVerifications, verification);
}
std::optional<TextDeliveryVerification> textDeliveryVerificationFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kVerifications, raw);
}

std::string_view rawValue(TelegramFocusResolutionSource source) {
    return rawvalues::rawOf(kTelegramSources, source);
}
std::optional<TelegramFocusResolutionSource> telegramFocusResolutionSourceFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kTelegramSources, raw);
}

std::string_view rawValue(FocusedElementCaptureProvenance provenance) {
    return rawvalues::rawOf(kProvenances, provenance);
}
std::optional<FocusedElementCaptureProvenance> focusedElementCaptureProvenanceFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kProvenances, raw);
}

// Named caseName rather than rawValue and without a FromRaw partner, so outcome strings are
// produced here but never parsed back.
std::string_view caseName(TextInjectionOutcome outcome) {
    return rawvalues::rawOf(kOutcomes, outcome);
}

} // namespace orvane
