/*
 * Implements the rules shared by the post-finalization re-probe: which host families are re-probed
 * and under which switches, why a press target enters it, and where a messenger field sits in its
 * window. collectReprobeCandidates must run before the paste and verifyReprobeLanding after it, on
 * the same snapshots, because the landing test compares each element's fresh value with the value
 * stored at snapshot time. Both walks stop at the continuous-clock deadline they are given.
 */
#include "orvane/injection/rescues/PostFinalizationReprobeRuntime.h"

#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadow.h"

#include <cmath>
#include <deque>

namespace orvane {
namespace {

// Points a field edge may extend past its window and still count as inside; a window with minX 100
// accepts a field with minX 96.
constexpr double kQuarterSlack = 4;

// Requires both frames with positive width and height, so the quarter tests reject a missing or
// empty frame.
bool quarterFramesPresent(const std::optional<platform::Rect>& f, const std::optional<platform::Rect>& w) {
    return f && w && f->size.width > 0 && f->size.height > 0 && w->size.width > 0 && w->size.height > 0;
}

bool fieldInsideWindow(const platform::Rect& f, const platform::Rect& w) {
    return f.minX() >= w.minX() - kQuarterSlack && f.maxX() <= w.maxX() + kQuarterSlack &&
           f.minY() >= w.minY() - kQuarterSlack && f.maxY() <= w.maxY() + kQuarterSlack;
}

// Unlike quarterFramesPresent, this also rejects NaN or infinite components.
bool isUsableRect(const std::optional<platform::Rect>& r) {
    return r && std::isfinite(r->origin.x) && std::isfinite(r->origin.y) && std::isfinite(r->size.width) &&
           std::isfinite(r->size.height) && r->size.width > 0 && r->size.height > 0;
}

// Counts UTF-16 units and prints "nil" for an unread value, so the detail tells an absent value
// from an empty one ("0").
std::string reprobeLengthText(const std::optional<std::string>& value) {
    return value ? std::to_string(utf16Length(*value)) : std::string("nil");
}

std::string reprobeCountText(const std::optional<std::int64_t>& count) {
    return count ? std::to_string(*count) : std::string("nil");
}

// Also true for an empty view, so a value exactly equal to the transcript counts as clean.
bool isOnlyWhiteSpace(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

} // namespace

// The messenger here is the native macOS Telegram: the re-probe waits out its composer's late focus hand-over.
const HostFamilySet& PostFinalizationReprobeRuntime::postFinalizationReprobeBundles() {
    static const HostFamilySet kBundles{HostFamily::claude,   HostFamily::codex,   HostFamily::chatGPTClassic,
                                        HostFamily::teamChat, HostFamily::discord, HostFamily::telegramForMac,
                                        HostFamily::cursor,   HostFamily::vsCode,  HostFamily::vsCodeInsiders};
    return kBundles;
}

const HostFamilySet& PostFinalizationReprobeRuntime::safariBundleIdentifiers() {
    static const HostFamilySet kBundles{HostFamily::safari};
    return kBundles;
}

bool PostFinalizationReprobeRuntime::isReprobeEnabled(const std::optional<std::string>& bundle,
                                                      const ChannelDefaults& defaults) {
    // Off unless the bundle is known, belongs to a re-probed family and the re-probe switch is on.
    if (!bundle || !postFinalizationReprobeBundles().contains(*bundle) ||
        !electronPostFinalizationReprobeEnabled(defaults)) {
        return false;
    }
    return !isInHostFamily(HostFamily::discord, *bundle) || discordSmartInsertionEnabled(defaults);
}

std::optional<PostFinalizationReprobeRuntime::EntryReason>
PostFinalizationReprobeRuntime::entryReason(const std::optional<std::string>& bundle,
                                            const std::optional<std::string>& pressRole) {
    // A missing press role or a trigger role gives unresolvedPressTarget for any host; the
    // messenger check below is reached only for other roles.
    if (!pressRole || AccessibilityRescue::rescueTriggerRoles().contains(*pressRole)) {
        return EntryReason::unresolvedPressTarget;
    }
    if (!isInHostFamily(HostFamily::telegramForMac, bundle)) {
        return std::nullopt;
    }
    // Only for the messenger, a press already on an editable role is re-probed; any other role
    // gives none.
    if (AccessibilityRescue::rescueEditableRoles().contains(*pressRole)) {
        return EntryReason::telegramResolvedTextTarget;
    }
    return std::nullopt;
}

bool PostFinalizationReprobeRuntime::isTelegramFieldTarget(const std::optional<std::string>& bundle,
                                                           const std::optional<std::string>& role) {
    if (!isInHostFamily(HostFamily::telegramForMac, bundle)) {
        return false;
    }
    // For the messenger, a missing role counts as a field target, as do trigger and editable
    // roles.
    return !role || AccessibilityRescue::rescueTriggerRoles().contains(*role) ||
           AccessibilityRescue::rescueEditableRoles().contains(*role);
}

std::vector<ReprobeCandidateSnapshot>
PostFinalizationReprobeRuntime::collectReprobeCandidates(const AXReadContext& context, const platform::AXElement& root,
                                                         int nodeLimit, int depthLimit,
                                                         concurrency::ContinuousInstant deadline) {
    std::vector<ReprobeCandidateSnapshot> snapshots;
    // Pairs each element with its depth, starting from root at depth 0; popping from the front
    // makes the walk breadth first.
    std::deque<std::pair<platform::AXElement, int>> queue{{root, 0}};
    int popped = 0;
    while (!queue.empty()) {
        // The deadline is checked before each element is taken, so a spent budget reads nothing
        // more.
        if (context.clocks.continuousNow() >= deadline) {
            break;
        }
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        // Counts taken elements: with nodeLimit 50 the 51st pop ends the walk, so at most
        // nodeLimit elements are read.
        if (++popped > nodeLimit) {
            break;
        }
        const auto role = axStringAttribute(context, platform::ax_attribute::role, element);
        // Only text-input roles are kept, with value and character count read now, before the
        // paste.
        if (role && AccessibilityRescue::rescueTextInputRoles().contains(*role)) {
            snapshots.push_back({element, *role, axStringAttribute(context, platform::ax_attribute::value, element),
                                 rescueReadInteger(context, platform::ax_attribute::numberOfCharacters, element)});
        }
        // Children are skipped at depthLimit and under a read role that is not a descend role; an
        // element whose role could not be read is still descended.
        if (depth >= depthLimit || (role && !AccessibilityRescue::rescueDescendRoles().contains(*role))) {
            continue;
        }
        const auto children = timedAXCopyAttributeValue(context, element, platform::ax_attribute::children);
        // A children value that is not an array, and null elements in it, add nothing to the
        // queue.
        if (children && children->asArray()) {
            for (const auto& item : *children->asArray()) {
                if (const auto* child = item.asElement(); child && !child->isNull()) {
                    queue.emplace_back(*child, depth + 1);
                }
            }
        }
    }
    return snapshots;
}

PostFinalizationReprobeRuntime::Landing PostFinalizationReprobeRuntime::verifyReprobeLanding(
    const AXReadContext& context, const std::vector<ReprobeCandidateSnapshot>& snapshots, const std::string& transcript,
    concurrency::ContinuousInstant deadline) {
    // An empty transcript would be found in every value, so it returns no role with detail
    // "empty_text".
    if (transcript.empty()) {
        return {std::nullopt, "empty_text"};
    }
    Landing landing;
    std::vector<std::string> items;
    for (const auto& snapshot : snapshots) {
        // Marks the cut with a "deadline" item; the snapshots after it get no item.
        if (context.clocks.continuousNow() >= deadline) {
            items.emplace_back("deadline");
            break;
        }
        const auto read = timedAXCopyAttributeValue(context, snapshot.element, platform::ax_attribute::value);
        std::optional<std::string> value;
        auto status = platform::AXError::success;
        // A failed read keeps its error for the detail; a non-string value leaves value empty with
        // status success.
        if (!read) {
            status = read.error();
        } else if (const auto* text = read->asString()) {
            value = *text;
        }
        const auto count = rescueReadInteger(context, platform::ax_attribute::numberOfCharacters, snapshot.element);
        const bool nowContains = value && value->find(transcript) != std::string::npos;
        const bool preContains = snapshot.preValue && snapshot.preValue->find(transcript) != std::string::npos;
        // Item layout: hash mod 100000, role, lengths before->after, counts before->after, then c
        // (contains now) and p (contained before), e.g. "#4821:AXTextArea:0->5/0->5:c1p0".
        auto item = "#" + std::to_string(platform::AXElementHash{}(snapshot.element) % 100000) + ":" + snapshot.role +
                    ":" + reprobeLengthText(snapshot.preValue) + "->" + reprobeLengthText(value) + "/" +
                    reprobeCountText(snapshot.preNumChars) + "->" + reprobeCountText(count) + ":c" +
                    (nowContains ? "1" : "0") + "p" + (preContains ? "1" : "0");
        if (!value) {
            item += ":e=" + axErrorLabel(status);
        }
        items.push_back(std::move(item));
        // Only the first qualifying snapshot sets the role; both values must have been read and
        // the transcript must be newly present.
        if (!landing.role && value && snapshot.preValue && nowContains && !preContains) {
            const bool clean =
                value->starts_with(transcript) && isOnlyWhiteSpace(std::string_view(*value).substr(transcript.size()));
            // A field empty before must now read the transcript followed only by white space:
            // transcript "hello" accepts "hello " but rejects "xhello"; a field that held text
            // before accepts any new containment.
            if (!snapshot.preValue->empty() || clean) {
                landing.role = snapshot.role;
            }
        }
    }
    // Items are joined with ";" in snapshot order.
    for (const auto& item : items) {
        landing.detail += (landing.detail.empty() ? "" : ";") + item;
    }
    return landing;
}

std::string axErrorLabel(platform::AXError error) {
    switch (error) {
    case platform::AXError::success:
        return "ok";
    case platform::AXError::noValue:
        return "noValue";
    case platform::AXError::apiDisabled:
        return "apiDisabled";
    case platform::AXError::attributeUnsupported:
        return "attrUnsupported";
    case platform::AXError::cannotComplete:
        return "cannotComplete";
    case platform::AXError::invalidUIElement:
        return "invalidElement";
    case platform::AXError::failure:
        return "failure";
    // Any other error becomes "ax" and its numeric code.
    default:
        return "ax" + std::to_string(platform::axErrorCode(error));
    }
}

bool rectInWindowLowerQuarter(const std::optional<platform::Rect>& field, const std::optional<platform::Rect>& window) {
    // The bottom edge must reach at least three quarters down: for a window at y 0 with height
    // 800, field maxY must be 600 or more.
    return quarterFramesPresent(field, window) && fieldInsideWindow(*field, *window) &&
           field->maxY() >= window->minY() + 0.75 * window->size.height;
}

bool rectInWindowUpperQuarter(const std::optional<platform::Rect>& field, const std::optional<platform::Rect>& window) {
    // For a window at y 0 with height 800, the field's maxY must be at most 200 and its middle
    // below 400.
    if (!quarterFramesPresent(field, window) || !fieldInsideWindow(*field, *window) ||
        field->maxY() > window->minY() + 0.25 * window->size.height) {
        return false;
    }
    return field->minY() + field->size.height / 2 < window->minY() + window->size.height / 2;
}

bool framesAreUsable(const std::optional<platform::Rect>& field, const std::optional<platform::Rect>& window) {
    return isUsableRect(field) && isUsableRect(window);
}

bool framesNearlyEqual(const std::optional<platform::Rect>& a, const std::optional<platform::Rect>& b,
                       double tolerance) {
    // Each of the four components must differ by at most tolerance, inclusive; a missing frame
    // gives false.
    return a && b && std::abs(a->origin.x - b->origin.x) <= tolerance &&
           std::abs(a->origin.y - b->origin.y) <= tolerance && std::abs(a->size.width - b->size.width) <= tolerance &&
           std::abs(a->size.height - b->size.height) <= tolerance;
}

} // namespace orvane
