/*
 * Reads the focused text field through the accessibility API within a fixed time budget and
 * returns a formatting snapshot together with the reason it was or was not fully built.
 * readInsertionSnapshot makes one InsertionSnapshotReading, whose run checks trust, the focused
 * application and element, secure fields, the messenger composer and the role. It then reads the
 * field, classifies the host surface, resolves the caret boundary against the injection shadow and
 * maps the result to a reason. Every read through budgeted first checks the budget and lowers the
 * element's messaging time-out, which the destructor resets. An early end returns fallback_ as it
 * stands; a secure field returns no snapshot.
 */
#include "orvane/injection/targeting/InsertionSnapshotReader.h"

#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/BoundaryExtractor.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InsertionSnapshotEvidence.h"
#include "orvane/injection/targeting/ShadowBoundaryResolution.h"
#include "orvane/records/UnicodeText.h"
#include "platform/Workspace.h"

#include <array>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Reason = InsertionSnapshotCaptureReason;

// The budget counts from the start instant the caller passes in, not from construction; overBudget
// turns true once 250 ms have passed.
constexpr concurrency::Duration kSnapshotBudget = 250ms;
// Each element read is capped at 10 ms, which keeps one unresponsive element from holding up a
// read for long.
constexpr float kSnapshotElementTimeoutSeconds = 0.01f;
// Values, selected text, character counts and range bounds above this many UTF-16 units are
// refused.
constexpr std::int64_t kSnapshotEvidenceLimit = 32768;
// Ancestor walks examine the element itself and at most five parents.
constexpr int kSnapshotAncestorLevels = 6;

std::int64_t snapshotUnits(const std::string& text) {
    return static_cast<std::int64_t>(utf16FromUtf8(text).size());
}

// One read: its budget, the elements whose time-out it lowered, and the steps in their order.
class InsertionSnapshotReading {
public:
    // fallback_ carries always_lowercase from the start, so even the earliest end reports it.
    InsertionSnapshotReading(const DeliveryContext& context, TextInjectionService& service, bool alwaysLowercase,
                             concurrency::UptimeInstant start, const std::optional<std::string>& telegramWebHost)
        : context_(context), read_(context.readContext()), service_(service), alwaysLowercase_(alwaysLowercase),
          start_(start), telegramWebHost_(telegramWebHost) {
        fallback_.always_lowercase = alwaysLowercase;
    }
    // Sets every lowered element to a 1 second time-out, not to whatever it had before, and
    // ignores failures; an element lowered several times is reset as many times.
    ~InsertionSnapshotReading() {
        for (const auto& element : lowered_) {
            static_cast<void>(context_.accessibility.setMessagingTimeout(element, 1.0f));
        }
    }
    // A copy would reset the same lowered elements again when it was destroyed.
    InsertionSnapshotReading(const InsertionSnapshotReading&) = delete;
    InsertionSnapshotReading& operator=(const InsertionSnapshotReading&) = delete;

    InsertionSnapshotRead run();

private:
    bool overBudget() const { return context_.clocks().uptime() - start_ >= kSnapshotBudget; }
    // Returns the fallback as it stands: only always_lowercase before the target check passes, and
    // the fixed composer description after it.
    InsertionSnapshotRead end(Reason reason) const { return {fallback_, reason}; }
    bool lower(const platform::AXElement& element);
    std::optional<platform::AXValue> budgeted(const platform::AXElement& element, std::string_view attribute);
    std::optional<std::string> budgetedString(const platform::AXElement& element, std::string_view attribute);
    std::optional<platform::AXElement> budgetedElement(const platform::AXElement& element, std::string_view attribute);
    std::optional<Reason> readFieldAndValidate(const FocusedElementCapture& capture);
    HostSurface surfaceOf(const FocusedElementCapture& capture);
    void applyWebTelegram(const FocusedElementCapture& capture, HostSurface& surface, std::string& label);
    BoundaryEvidence boundaryOf(const FocusedElementCapture& capture, HostSurface surface);
    std::optional<InjectionShadow> shadowOf(const FocusedElementCapture& capture, const BoundaryEvidence& evidence,
                                            HostSurface surface, concurrency::WallInstant now);
    ShadowResolutionInputs resolutionInputs(const BoundaryEvidence& evidence, HostSurface surface,
                                            std::optional<InjectionShadow> shadow) const;

    const DeliveryContext& context_;
    const AXReadContext read_;
    TextInjectionService& service_;
    const bool alwaysLowercase_;
    const concurrency::UptimeInstant start_;
    // Refers to the caller's optional, which readInsertionSnapshot keeps alive for the whole run.
    const std::optional<std::string>& telegramWebHost_;
    InsertionFormattingSnapshot fallback_;
    // Each successful lowering appends, so the same element may appear more than once.
    std::vector<platform::AXElement> lowered_;
    // Filled by readFieldAndValidate and read by every later step.
    AccessibilityTextSnapshot field_;
};

// An element whose time-out cannot be lowered is not recorded, and budgeted then skips its read.
bool InsertionSnapshotReading::lower(const platform::AXElement& element) {
    if (context_.accessibility.setMessagingTimeout(element, kSnapshotElementTimeoutSeconds) !=
        platform::AXError::success) {
        return false;
    }
    lowered_.push_back(element);
    return true;
}

// No attribute is read once the budget is spent or without a lowered time-out; a failed read also
// yields no value.
std::optional<platform::AXValue> InsertionSnapshotReading::budgeted(const platform::AXElement& element,
                                                                    std::string_view attribute) {
    if (overBudget() || !lower(element)) {
        return std::nullopt;
    }
    auto value = timedAXCopyAttributeValue(read_, element, attribute);
    return value ? std::optional<platform::AXValue>(std::move(*value)) : std::nullopt;
}

// A value of another kind counts as absent.
std::optional<std::string> InsertionSnapshotReading::budgetedString(const platform::AXElement& element,
                                                                    std::string_view attribute) {
    const auto value = budgeted(element, attribute);
    return value && value->asString() ? std::optional<std::string>(*value->asString()) : std::nullopt;
}

// A null element counts as absent, so callers can fall back with value_or or stop an ancestor
// walk.
std::optional<platform::AXElement> InsertionSnapshotReading::budgetedElement(const platform::AXElement& element,
                                                                             std::string_view attribute) {
    const auto value = budgeted(element, attribute);
    const auto* found = value ? value->asElement() : nullptr;
    return found && !found->isNull() ? std::optional<platform::AXElement>(*found) : std::nullopt;
}

InsertionSnapshotRead InsertionSnapshotReading::run() {
    // Without accessibility trust nothing is read at all.
    if (!context_.accessibility.isProcessTrusted()) {
        return end(Reason::axDenied);
    }
    const auto application =
        budgetedElement(context_.accessibility.systemWideElement(), platform::ax_attribute::focusedApplication);
    if (!application) {
        return end(Reason::applicationUnavailable);
    }
    const auto pid = context_.accessibility.pid(*application);
    if (!pid) {
        return end(Reason::identityUnavailable);
    }
    FocusedElementCapture capture;
    capture.application = *application;
    capture.processIdentifier = *pid;
    capture.applicationName = "";
    if (const auto running = context_.workspace.runningApplication(*pid)) {
        capture.bundleIdentifier = running->bundleIdentifier;
    }
    // With no readable focused element, the application element itself becomes the target.
    capture.element = budgetedElement(*application, platform::ax_attribute::focusedUIElement).value_or(*application);
    capture.role = budgetedString(capture.element, platform::ax_attribute::role);
    capture.subrole = budgetedString(capture.element, platform::ax_attribute::subrole);
    // A secure field ends with no snapshot at all, unlike the other ends, which return fallback_.
    if (capture.isSecureTextField()) {
        return {std::nullopt, Reason::secureField};
    }
    // In the telegramForMac family the focus must be resolved again, which is attempted only when
    // the post-finalization reprobe default is on; the resolved capture replaces the first one and
    // is checked for a secure field again.
    if (isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier)) {
        auto resolved = electronPostFinalizationReprobeEnabled(context_.defaults)
                            ? FocusedElementCapture::resolveTelegramFocus(service_.captureContext(), capture, 1,
                                                                          kSnapshotElementTimeoutSeconds)
                            : std::nullopt;
        if (!resolved) {
            return end(Reason::telegramFocusUnavailable);
        }
        capture = std::move(*resolved);
        if (capture.isSecureTextField()) {
            return {std::nullopt, Reason::secureField};
        }
    }
    // Only roles in the classifier's editable set go on.
    if (!capture.role || !HostSurfaceClassifier::editableRoleSet().contains(*capture.role)) {
        return end(Reason::nonTextTarget);
    }
    // The element must belong to the focused application's process and accept the lowered
    // time-out; failing either is a mismatch.
    const auto elementPid = context_.accessibility.pid(capture.element);
    if (!elementPid || *elementPid != capture.processIdentifier || !lower(capture.element)) {
        return end(Reason::targetMismatch);
    }
    // From here on an early end reports host and app for a resolved messenger composer.
    fallback_ = telegramComposerInsertionSnapshot(capture, alwaysLowercase_);
    if (const auto reason = readFieldAndValidate(capture)) {
        return end(*reason);
    }
    auto surface = surfaceOf(capture);
    // The app label checks telegramAnyBuild before codex, and a messenger web page can still
    // relabel it in applyWebTelegram.
    std::string label = "other";
    if (isInHostFamily(HostFamily::telegramAnyBuild, capture.bundleIdentifier) && capture.role == "AXTextArea") {
        label = "telegram";
    } else if (isInHostFamily(HostFamily::codex, capture.bundleIdentifier)) {
        label = "codex";
    }
    applyWebTelegram(capture, surface, label);
    // The budget is checked again between stages, because each budgeted read tests it only before
    // it starts.
    if (overBudget()) {
        return end(Reason::budgetExceeded);
    }
    const auto evidence = boundaryOf(capture, surface);
    // One wall instant serves the shadow lookup, the resolution and the recent-delivery lookup, so
    // all three judge the same moment.
    const auto now = context_.clocks().wallNow();
    auto shadow = shadowOf(capture, evidence, surface, now);
    const auto resolved = resolveBoundaryWithShadow(resolutionInputs(evidence, surface, std::move(shadow)), now);
    if (overBudget()) {
        return end(Reason::budgetExceeded);
    }
    // A conflicted resolution wins over its source; a selection-only or absent source stays
    // unknownBoundary.
    auto reason = Reason::unknownBoundary;
    if (resolved.confidence == BoundaryResolutionConfidence::conflicted) {
        reason = Reason::conflictedBoundary;
    } else if (resolved.evidence.source == BoundarySource::shadowReconstructed) {
        reason = Reason::shadowReconstructed;
    } else if (resolved.evidence.source == BoundarySource::parameterizedAX) {
        reason = Reason::parameterizedAX;
    } else if (resolved.evidence.source == BoundarySource::currentValue) {
        reason = Reason::fullValue;
    }
    // The snapshot is built from the resolved boundary and confidence, not from the raw
    // accessibility evidence.
    return {insertionSnapshotFromReleaseEvidence(capture, field_, resolved.evidence, resolved.confidence, surface,
                                                 label, service_.recentInjectionShapeForTarget(capture, now),
                                                 alwaysLowercase_),
            reason};
}

// Steps 13 to 16: the six facts of the field, refused when they are too large or do not fit together.
std::optional<Reason> InsertionSnapshotReading::readFieldAndValidate(const FocusedElementCapture& capture) {
    const auto& element = capture.element;
    // The string attributes go through budgeted; the range and character reads below call the AX
    // helpers directly, without a budget check, on the element already lowered during the target
    // check in run.
    field_.currentValue = budgetedString(element, platform::ax_attribute::value);
    field_.placeholderValue = budgetedString(element, platform::ax_attribute::placeholderValue);
    field_.selectedText = budgetedString(element, platform::ax_attribute::selectedText);
    const auto range = axRangeAttribute(read_, platform::ax_attribute::selectedTextRange, element);
    field_.numberOfCharacters = axIntegerAttribute(read_, platform::ax_attribute::numberOfCharacters, element);
    field_.visibleCharacterRange = axRangeAttribute(read_, platform::ax_attribute::visibleCharacterRange, element);
    const auto valueLength = field_.currentValue ? std::optional(snapshotUnits(*field_.currentValue)) : std::nullopt;
    // Any oversized value, selected text or character count refuses the field before the range is
    // examined.
    if ((valueLength && *valueLength > kSnapshotEvidenceLimit) ||
        (field_.selectedText && snapshotUnits(*field_.selectedText) > kSnapshotEvidenceLimit) ||
        (field_.numberOfCharacters && *field_.numberOfCharacters > kSnapshotEvidenceLimit)) {
        return Reason::oversizedEvidence;
    }
    // The range must be non-negative, not the not-found marker, within the limit and, when the
    // value is known, inside it: a 10-unit value with location 8 and length 3 fails since only 2
    // units follow, while location 10 with length 0, a caret at the end, passes.
    if (range) {
        if (range->location < 0 || range->length < 0 || range->location == kAXNotFoundLocation ||
            range->location > kSnapshotEvidenceLimit || range->length > kSnapshotEvidenceLimit ||
            (valueLength && (*valueLength < range->location || *valueLength - range->location < range->length))) {
            return Reason::invalidRange;
        }
        // A non-empty range without selected text takes its text from the value by UTF-16 slicing:
        // location 2 and length 3 of "hello world" give "llo"; the checks above keep the slice
        // inside the value.
        if (range->length > 0 && !field_.selectedText && field_.currentValue) {
            const auto units = utf16FromUtf8(*field_.currentValue);
            field_.selectedText = utf8FromUtf16(std::u16string_view(units).substr(
                static_cast<std::size_t>(range->location), static_cast<std::size_t>(range->length)));
        }
    }
    // The range is stored only once it has passed, or as absent.
    field_.selectedRange = range;
    return std::nullopt;
}

// The first match wins in this order, so a bundle listed in several host sets takes the earliest;
// terminal detection looks at the whole capture, not only the bundle.
HostSurface InsertionSnapshotReading::surfaceOf(const FocusedElementCapture& capture) {
    const auto& bundle = capture.bundleIdentifier;
    if (HostSurfaceClassifier::isTerminalTarget(capture)) {
        return HostSurface::terminal;
    }
    if (codeEditorHosts().containsIdentity(bundle)) {
        return HostSurface::codeEditor;
    }
    if (electronChatHosts().containsIdentity(bundle)) {
        return HostSurface::electronChatComposer;
    }
    if (nativeTextHosts().containsIdentity(bundle)) {
        return HostSurface::nativeText;
    }
    if (nativeChatHosts().containsIdentity(bundle)) {
        return HostSurface::nativeChatComposer;
    }
    if (!electronEditorHosts().containsIdentity(bundle)) {
        return HostSurface::unknown;
    }
    // An editor built on a web runtime: its chat panel and its source editor look alike by bundle.
    HostSurfaceClassifier::SurfaceScoringSignals signals;
    // The scoring combines the field's placeholder with the role and identifier of the element and
    // its ancestors, nearest first.
    signals.placeholderText = field_.placeholderValue;
    auto current = capture.element;
    for (int level = 0; level < kSnapshotAncestorLevels; ++level) {
        if (auto role = budgetedString(current, platform::ax_attribute::role)) {
            signals.roles.push_back(std::move(*role));
        }
        if (auto identifier = budgetedString(current, platform::ax_attribute::identifier)) {
            signals.accessibilityIdentifiers.push_back(std::move(*identifier));
        }
        // The last level fetches no parent, since it would never be examined.
        if (level + 1 == kSnapshotAncestorLevels) {
            break;
        }
        // A missing parent, or a read refused by the budget, ends the walk with what was gathered
        // so far.
        const auto parent = budgetedElement(current, platform::ax_attribute::parent);
        if (!parent) {
            break;
        }
        current = *parent;
    }
    return HostSurfaceClassifier::classifyElectronEditor(signals).host;
}

// Only a text area in Safari or a Chromium browser, with a messenger web host configured, is
// examined.
void InsertionSnapshotReading::applyWebTelegram(const FocusedElementCapture& capture, HostSurface& surface,
                                                std::string& label) {
    const bool browser = isInHostFamily(HostFamily::safari, capture.bundleIdentifier) ||
                         chromiumBrowserHosts().containsIdentity(capture.bundleIdentifier);
    if (!browser || capture.role != "AXTextArea" || !telegramWebHost_) {
        return;
    }
    const auto domIdentifier = budgetedString(capture.element, platform::ax_attribute::domIdentifier);
    // The DOM identifier must be one of the two composer identifiers; an absent identifier fails
    // as well.
    if (domIdentifier != "editable-message-text" && domIdentifier != "message-input-text") {
        return;
    }
    auto current = capture.element;
    for (int level = 0; level < kSnapshotAncestorLevels; ++level) {
        // The nearest web area ends the walk whether or not its address matches.
        if (budgetedString(current, platform::ax_attribute::role) == "AXWebArea") {
            std::optional<std::string> address;
            // The address comes from the URL attribute, as a URL or as a string, and from the
            // document attribute when that gives nothing.
            if (const auto url = budgeted(current, platform::ax_attribute::url)) {
                if (const auto* asUrl = url->asURL()) {
                    address = asUrl->absoluteString;
                } else if (const auto* asString = url->asString()) {
                    address = *asString;
                }
            }
            if (!address) {
                address = budgetedString(current, platform::ax_attribute::document);
            }
            // Only an https address of exactly that host turns the field into a native chat
            // composer labelled telegram.
            if (address && isSecureAddressOfHost(*address, *telegramWebHost_)) {
                surface = HostSurface::nativeChatComposer;
                label = "telegram";
            }
            return;
        }
        const auto parent = level + 1 < kSnapshotAncestorLevels
                                ? budgetedElement(current, platform::ax_attribute::parent)
                                : std::nullopt;
        if (!parent) {
            return;
        }
        current = *parent;
    }
}

BoundaryEvidence InsertionSnapshotReading::boundaryOf(const FocusedElementCapture& capture, HostSurface surface) {
    // A field that shows only its placeholder counts as empty text with the caret at 0.
    if (field_.fieldEvidence(capture.bundleIdentifier) == FieldEvidence::placeholder) {
        return BoundaryExtractor::evidenceFromText("", 0, BoundarySource::currentValue);
    }
    auto evidence = field_.boundaryEvidence();
    if (!evidence) {
        // A non-empty value with no caret range cannot be placed, so the boundary stays unknown
        // instead of going to the extractor.
        if (field_.currentValue && !field_.currentValue->empty() && !field_.selectedRange) {
            return BoundaryEvidence::unknownBoundary();
        }
        evidence = BoundaryExtractor::extractBoundary(read_, capture, surface);
    }
    // A numbered-marker correction that applies wins; otherwise the post-enter correction's
    // evidence is used whether it changed anything or not.
    const auto numbered = numberedMarkerSplitCorrection(surface, field_.currentValue, field_.selectedRange, *evidence);
    if (numbered.applied) {
        return numbered.evidence;
    }
    return postEnterBoundaryCorrection(surface, field_.currentValue, field_.selectedRange, *evidence).evidence;
}

ShadowResolutionInputs InsertionSnapshotReading::resolutionInputs(const BoundaryEvidence& evidence, HostSurface surface,
                                                                  std::optional<InjectionShadow> shadow) const {
    ShadowResolutionInputs inputs;
    inputs.axEvidence = evidence;
    inputs.host = surface;
    inputs.shadow = std::move(shadow);
    inputs.shadowEnabled = injectionShadowEnabled(context_.defaults);
    // The observed value and its UTF-16 length are set only when the value was read.
    if (field_.currentValue) {
        inputs.observedValue = field_.currentValue;
        inputs.observedValueLengthUTF16 = snapshotUnits(*field_.currentValue);
    }
    // Without a range, the observed selection location is 0.
    inputs.observedSelectionLocation = field_.selectedRange ? field_.selectedRange->location : 0;
    return inputs;
}

std::optional<InjectionShadow> InsertionSnapshotReading::shadowOf(const FocusedElementCapture& capture,
                                                                  const BoundaryEvidence& evidence, HostSurface surface,
                                                                  concurrency::WallInstant now) {
    // No bundle identifier, or no target identity, means no shadow.
    if (!capture.bundleIdentifier) {
        return std::nullopt;
    }
    const auto identity = service_.shadow().targetIdentity(capture);
    if (!identity) {
        return std::nullopt;
    }
    auto shadow = service_.shadow().currentShadow(*identity, now);
    // A shadow that the invalidation policy rejects for the current value is dropped unless the
    // post-enter tiebreak keeps it.
    if (shadow && field_.currentValue &&
        ShadowInvalidationPolicy::check(shadow->value, *field_.currentValue).shouldInvalidate &&
        !electronPostEnterShadowTiebreak(resolutionInputs(evidence, surface, shadow), now)) {
        shadow.reset();
    }
    // Selected text without a range leaves the caret's place unknown, so the shadow is dropped.
    if (shadow && !field_.selectedRange && field_.selectedText && !field_.selectedText->empty()) {
        shadow.reset();
    }
    return shadow;
}

} // namespace

// Accepts only an https address whose host equals the given host in any letter case, with any port
// after the last colon ignored; userinfo before an @ rejects it, and so does an empty host.
bool isSecureAddressOfHost(std::string_view address, std::string_view host) {
    constexpr std::string_view kScheme = "https://";
    if (address.size() < kScheme.size() || unicode::lowercased(address.substr(0, kScheme.size())) != kScheme) {
        return false;
    }
    auto rest = address.substr(kScheme.size());
    // The authority ends at the first slash, question mark or hash, or else runs to the end of the
    // address.
    const auto authorityEnd = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, authorityEnd);
    if (authority.find('@') != std::string_view::npos) {
        return false;
    }
    auto hostPart = authority;
    if (const auto port = hostPart.rfind(':'); port != std::string_view::npos) {
        hostPart = hostPart.substr(0, port);
    }
    return !hostPart.empty() && unicode::lowercased(hostPart) == unicode::lowercased(host);
}

// The reading lives only for this call; its destructor resets the lowered time-outs after run
// returns.
InsertionSnapshotRead readInsertionSnapshot(const DeliveryContext& context, TextInjectionService& service,
                                            bool alwaysLowercase, concurrency::UptimeInstant start,
                                            const std::optional<std::string>& telegramWebHost) {
    InsertionSnapshotReading reading(context, service, alwaysLowercase, start, telegramWebHost);
    return reading.run();
}

} // namespace orvane
