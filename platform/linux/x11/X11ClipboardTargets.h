#pragma once

#include "platform/Pasteboard.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

// How a pasteboard item and the targets of an X selection stand for each other. Plain text is offered under the
// names X11 applications ask for (UTF8_STRING, text/plain;charset=utf-8, TEXT, and STRING in Latin-1 when the text
// fits); every other type, our marker types among them, is a target of its own name with the bytes as they are.
// Clipboard managers on X11 read none of our markers, so content marked concealed or transient also carries the
// marks they do read (see `x11_target`).
struct X11ClipboardTarget {
    std::string name;
    // The property type the bytes are written with (the target's own name, or UTF8_STRING for TEXT).
    std::string type;
    // None: listed, but refused when asked (a type the item announces without data).
    std::optional<PasteboardData> data;
};

namespace x11_target {
inline constexpr std::string_view utf8String = "UTF8_STRING";
inline constexpr std::string_view utf8Plain = "text/plain;charset=utf-8";
inline constexpr std::string_view latin1String = "STRING";
inline constexpr std::string_view text = "TEXT";
// What clipboard managers on X11 read to leave content out of their history: KDE's password-manager hint, "secret"
// (Klipper, newer CopyQ), carried by concealed content; and CopyQ's own mark of hidden content, "1" (all that
// the CopyQ of Debian 12 reads), carried by concealed or transient content.
inline constexpr std::string_view passwordManagerHint = "x-kde-passwordManagerHint";
inline constexpr std::string_view passwordManagerHintSecret = "secret";
inline constexpr std::string_view copyqHidden = "application/x-copyq-hidden";
inline constexpr std::string_view copyqHiddenSet = "1";
} // namespace x11_target

// The targets an owner serves for `item`, each once, in the item's order (the managers' marks right after the marker
// they stand for); a representation named after a target wins over one derived from the plain text or a marker.
std::vector<X11ClipboardTarget> clipboardTargetsForItem(const PasteboardItem& item);

// Which of an owner's targets carry content worth reading: not the protocol's own (TARGETS, TIMESTAMP, MULTIPLE …),
// not the aliases of plain text that the reading of UTF8_STRING covers, not the managers' marks that a marker
// offered beside them stands for. In the owner's order.
std::vector<std::string> clipboardTargetsToRead(const std::vector<std::string>& offered);

// The item read from an owner: target names with their bytes (none when the transfer failed), moved into the item.
// UTF8_STRING (or the first other plain-text form the owner offered) becomes the plain-text type; every other target
// keeps its name.
PasteboardItem itemFromClipboardTargets(std::vector<std::pair<std::string, std::optional<PasteboardData>>> read);

// UTF-8 text as Latin-1 bytes; none when a character lies outside Latin-1 or the text is not valid UTF-8.
std::optional<PasteboardData> latin1FromUtf8(const PasteboardData& utf8);
PasteboardData utf8FromLatin1(const PasteboardData& latin1);

} // namespace orvane::platform::linux_host
