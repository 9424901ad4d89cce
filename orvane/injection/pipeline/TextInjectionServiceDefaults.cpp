#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"

#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/targeting/AXReadHelpers.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace orvane {
namespace {

constexpr std::string_view kIdentifierDigestPrefix = "axph:";
constexpr std::string_view kMenuRevalidationReason = "inject_revalidate";

} // namespace

std::string djb2HexDigest(std::string_view text) {
    std::uint64_t hash = 5381;
    for (const char byte : text) {
        hash = hash * 33 + static_cast<std::uint8_t>(byte);
    }
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%llx", static_cast<unsigned long long>(hash));
    return std::string(digits.data());
}

std::optional<std::string> defaultFocusedElementIdentifier(const AXReadContext& context,
                                                           const platform::AXElement& element) {
    if (auto identifier = axStringAttribute(context, platform::ax_attribute::identifier, element);
        identifier && !identifier->empty()) {
        return identifier;
    }
    std::string joined;
    bool anyText = false;
    for (const auto attribute : {platform::ax_attribute::role, platform::ax_attribute::subrole,
                                 platform::ax_attribute::roleDescription, platform::ax_attribute::placeholderValue,
                                 platform::ax_attribute::title, platform::ax_attribute::domIdentifier}) {
        const auto text = axStringAttribute(context, attribute, element).value_or("");
        if (attribute != platform::ax_attribute::role) {
            joined += '|';
        }
        joined += text;
        anyText = anyText || !text.empty();
    }
    if (!anyText) {
        return std::nullopt;
    }
    return std::string(kIdentifierDigestPrefix) + djb2HexDigest(joined);
}

std::function<std::optional<std::string>(const platform::AXElement&)>
makeDefaultFocusedElementIdentifierReader(platform::Accessibility& accessibility, const concurrency::Clocks& clocks) {
    return [&accessibility, &clocks](const platform::AXElement& element) {
        return defaultFocusedElementIdentifier({accessibility, clocks}, element);
    };
}

bool defaultBrowserMenuOwnerProofValid(InjectionRescues& rescues, const BrowserMenuOwnerProof& proof,
                                       const FocusedElementCapture& capture) {
    const auto resolution =
        rescues.resolveBrowserMenuOwner(proof.menuElement, capture.application, capture.processIdentifier,
                                        capture.bundleIdentifier.value_or(""), kMenuRevalidationReason, false, true);
    // The resolver's telemetry says nothing about this delivery.
    return resolution.proof && *resolution.proof == proof;
}

std::function<bool(const BrowserMenuOwnerProof&, const FocusedElementCapture&)>
makeDefaultBrowserMenuOwnerProofValidator(InjectionRescues& rescues) {
    return [&rescues](const BrowserMenuOwnerProof& proof, const FocusedElementCapture& capture) {
        return defaultBrowserMenuOwnerProofValid(rescues, proof, capture);
    };
}

} // namespace orvane
