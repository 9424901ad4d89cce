#pragma once

#include "orvane/injection/rescues/BrowserMenuOwnerProof.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class InjectionRescues;

// djb2 over the UTF-8 bytes (start 5381, h = h * 33 + byte, wrapping at 64 bits), in lower-case hexadecimal.
std::string djb2HexDigest(std::string_view text);

// The identifier of a focused element that the shadow store and the record of the last delivery key on: the
// element's accessibility identifier when it has one; otherwise "axph:" and a digest of its role, subrole, role
// description, placeholder, title and DOM identifier, unless all of them are empty.
std::optional<std::string> defaultFocusedElementIdentifier(const AXReadContext& context,
                                                           const platform::AXElement& element);
std::function<std::optional<std::string>(const platform::AXElement&)>
makeDefaultFocusedElementIdentifierReader(platform::Accessibility& accessibility, const concurrency::Clocks& clocks);

// At delivery, the browser menu proof taken at capture must still hold: the menu resolver, run again on the proof's
// menu, finds the same kind of proof over the same menu, source, candidate and window.
bool defaultBrowserMenuOwnerProofValid(InjectionRescues& rescues, const BrowserMenuOwnerProof& proof,
                                       const FocusedElementCapture& capture);
std::function<bool(const BrowserMenuOwnerProof&, const FocusedElementCapture&)>
makeDefaultBrowserMenuOwnerProofValidator(InjectionRescues& rescues);

} // namespace orvane
