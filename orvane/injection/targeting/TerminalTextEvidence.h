#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The words of a text: the runs of letters and numbers (any script), everything else separating them.
std::vector<std::string> letterNumberWords(std::string_view text);

// A terminal panel inside an editor, recognised from the focused element's accessibility identifier (markers such
// as "workbench.panel.terminal" or "xterm", or a word "terminal" or "shell") or, without an identifier, from its role
// text ("terminal", "shell", their Russian names, alone or followed by a space and more).
bool looksLikeIntegratedTerminalText(const std::optional<std::string>& identifier,
                                     const std::optional<std::string>& roleText);

// Either of the two: the identifier names a terminal, or the role description does (each judged alone).
bool hasTerminalSurfaceEvidence(const std::optional<std::string>& identifier,
                                const std::optional<std::string>& roleDescription);

// A terminal's accessibility description or title: "Terminal 1, zsh", "терминал 2 …" — the word terminal, a number,
// then a shell name or the phrase of the terminal's accessibility mode.
bool isTerminalAccessibilityText(std::string_view text);

} // namespace orvane
