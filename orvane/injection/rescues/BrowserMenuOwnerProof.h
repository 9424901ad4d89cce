#pragma once

#include "platform/Accessibility.h"

namespace orvane {

// Which accessibility relation proved that a focused browser menu belongs to a page field.
enum class MenuOwnerProofKind { linkedUIElement, titleRelationship, servesAsTitleRelationship };

// The proof, taken at capture, that the focused browser menu belongs to the captured field (`candidateElement`).
struct BrowserMenuOwnerProof {
    platform::AXElement menuElement;
    platform::AXElement sourceElement;
    platform::AXElement candidateElement;
    platform::AXElement windowElement;
    MenuOwnerProofKind kind = MenuOwnerProofKind::linkedUIElement;

    friend bool operator==(const BrowserMenuOwnerProof&, const BrowserMenuOwnerProof&) = default;
};

} // namespace orvane
