#pragma once

#include <string>

namespace orvane {

// What the selection probe at press found: not attempted (and why), the selected text, an inconclusive probe (and
// why), or no selection. Equal when the case and the text are equal.
struct SelectionProbeResult {
    enum class Kind { notAttempted, selected, inconclusive, noSelection };
    Kind kind = Kind::noSelection;
    std::string text; // the reason, or the selected text

    static SelectionProbeResult notAttempted(std::string reason) { return {Kind::notAttempted, std::move(reason)}; }
    static SelectionProbeResult selected(std::string text) { return {Kind::selected, std::move(text)}; }
    static SelectionProbeResult inconclusive(std::string reason) { return {Kind::inconclusive, std::move(reason)}; }
    static SelectionProbeResult noSelection() { return {Kind::noSelection, {}}; }

    friend bool operator==(const SelectionProbeResult&, const SelectionProbeResult&) = default;
};

} // namespace orvane
