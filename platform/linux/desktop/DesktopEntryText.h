#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform::linux_host {

// The text rules of freedesktop.org desktop entries, as far as writing and reading an autostart entry needs them.
namespace DesktopEntryText {

// A value of type string: backslash, newline, tab and carriage return escaped, and a leading space.
std::string escapeString(std::string_view value);
// The reverse; an escape the format does not know keeps its backslash.
std::string unescapeString(std::string_view value);

// One argument of an Exec key, ready to follow "Exec=": quoted in whole when it holds a reserved character (with
// '"', '`', '$' and '\' escaped inside the quotes), every '%' doubled so that no field code is read into it, then
// escaped as a string value. Refused (why) when the text is not UTF-8 or holds control characters, which no launcher
// reads back as they were.
[[nodiscard]] std::expected<std::string, std::string> execArgument(std::string_view argument);
// The program an Exec value (already unescaped as a string) starts, as launchers look for it: its first argument with
// the quoting undone, before field codes are expanded ("%%" still doubled). GLib reads it the way a shell would (double
// and single quotes, a backslash outside quotes), which accepts every argument `execArgument` writes. None when the
// value holds no argument or its quoting is not closed.
std::optional<std::string> execProgram(std::string_view exec);
// Whether the text is valid UTF-8 without control characters.
bool isPrintableUtf8(std::string_view text);

// The keys of the "[Desktop Entry]" group with their values unescaped; localized keys ("Name[ru]") and other groups
// are left out; a key given twice keeps its last value. None when the text has no such group.
std::optional<std::map<std::string, std::string>> mainGroup(std::string_view text);

// A Boolean value as the format writes it; none for anything else.
std::optional<bool> booleanValue(std::string_view value);

} // namespace DesktopEntryText

} // namespace orvane::platform::linux_host
