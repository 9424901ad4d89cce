/*
 * Converts between a pasteboard item and the targets of an X selection, in both directions.
 * clipboardTargetsForItem collects the item's own typed targets, builds the plain-text aliases and
 * the clipboard-manager marks, then lays them all out in the item's representation order.
 * clipboardTargetsToRead trims an owner's offered names to those worth fetching.
 * itemFromClipboardTargets folds the first plain-text form back into the string type. The Latin-1
 * converters serve the STRING target in both directions.
 */
#include "platform/linux/x11/X11ClipboardTargets.h"

#include <algorithm>
#include <array>

namespace orvane::platform::linux_host {

namespace {

// Targets of the selection protocol itself, and plain-text forms that reading UTF8_STRING already covers.
constexpr std::array<std::string_view, 10> kTargetsNotRead{
    "TARGETS",          "TIMESTAMP",       "MULTIPLE", "SAVE_TARGETS", "DELETE",
    "INSERT_SELECTION", "INSERT_PROPERTY", "INCR",     "TEXT",         "COMPOUND_TEXT"};

bool hasTarget(const std::vector<X11ClipboardTarget>& targets, std::string_view name) {
    return std::ranges::any_of(targets, [&](const X11ClipboardTarget& target) { return target.name == name; });
}

void addTarget(std::vector<X11ClipboardTarget>& targets, X11ClipboardTarget target) {
    // The first target of a name wins and later ones are dropped, so each name is served once.
    if (!hasTarget(targets, target.name))
        targets.push_back(std::move(target));
}

X11ClipboardTarget managerMark(std::string_view name, std::string_view value) {
    // The name doubles as the property type, and the value's characters become the bytes with no
    // terminator.
    return {std::string(name), std::string(name), PasteboardData(value.begin(), value.end())};
}

// The marks clipboard managers read that stand for one of our marker types.
std::vector<X11ClipboardTarget> managerMarksFor(std::string_view type) {
    // Concealed content carries both marks, and transient content carries only CopyQ's; any other
    // type adds none.
    if (type == pasteboard_type::concealed)
        return {managerMark(x11_target::copyqHidden, x11_target::copyqHiddenSet),
                managerMark(x11_target::passwordManagerHint, x11_target::passwordManagerHintSecret)};
    if (type == pasteboard_type::transient)
        return {managerMark(x11_target::copyqHidden, x11_target::copyqHiddenSet)};
    return {};
}

bool offers(const std::vector<std::string>& offered, std::string_view name) {
    return std::ranges::find(offered, name) != offered.end();
}

} // namespace

std::vector<X11ClipboardTarget> clipboardTargetsForItem(const PasteboardItem& item) {
    std::vector<X11ClipboardTarget> targets;
    // Representations named after a target come first, so that a derived form never hides them.
    for (const auto& representation : item.representations)
        if (representation.type != pasteboard_type::string)
            addTarget(targets, {representation.type, representation.type, representation.data});
    std::vector<X11ClipboardTarget> textForms;
    if (auto text = item.dataForType(pasteboard_type::string)) {
        textForms.push_back({std::string(x11_target::utf8String), std::string(x11_target::utf8String), *text});
        textForms.push_back({std::string(x11_target::utf8Plain), std::string(x11_target::utf8Plain), *text});
        // TEXT has the same bytes as UTF8_STRING and is written with the UTF8_STRING property
        // type.
        textForms.push_back({std::string(x11_target::text), std::string(x11_target::utf8String), *text});
        // STRING is offered only when every character fits Latin-1, and is left out otherwise.
        if (auto latin1 = latin1FromUtf8(*text))
            textForms.push_back(
                {std::string(x11_target::latin1String), std::string(x11_target::latin1String), std::move(*latin1)});
    } else if (std::ranges::any_of(item.representations, [](const PasteboardRepresentation& representation) {
                   return representation.type == pasteboard_type::string;
               })) {
        // Plain text announced without data: the forms are listed and refused alike.
        for (auto name : {x11_target::utf8String, x11_target::utf8Plain})
            textForms.push_back({std::string(name), std::string(name), std::nullopt});
    }
    // Each non-string representation contributes its own target followed by its marks. The string
    // representation's position receives the whole set of text forms.
    std::vector<X11ClipboardTarget> ordered;
    for (const auto& representation : item.representations) {
        if (representation.type == pasteboard_type::string) {
            for (auto& form : textForms)
                if (!hasTarget(targets, form.name))
                    addTarget(ordered, std::move(form));
            // Clearing the forms means a second string representation adds nothing more.
            textForms.clear();
        } else {
            for (auto& target : targets)
                if (target.name == representation.type)
                    addTarget(ordered, target);
            // A mark is skipped when the item has its own representation of that name, which then
            // takes its own turn in the order.
            for (auto& mark : managerMarksFor(representation.type))
                if (!hasTarget(targets, mark.name))
                    addTarget(ordered, std::move(mark));
        }
    }
    return ordered;
}

std::vector<std::string> clipboardTargetsToRead(const std::vector<std::string>& offered) {
    // The flags are taken over the whole list before the loop, so position does not matter. For
    // example, offered [text/plain;charset=utf-8, UTF8_STRING] reads only UTF8_STRING.
    const bool hasUtf8 = offers(offered, x11_target::utf8String);
    const bool hasUtf8Plain = offers(offered, x11_target::utf8Plain);
    const bool concealed = offers(offered, pasteboard_type::concealed);
    const bool transient = offers(offered, pasteboard_type::transient);
    std::vector<std::string> read;
    for (const auto& name : offered) {
        if (std::ranges::find(kTargetsNotRead, name) != kTargetsNotRead.end())
            continue;
        if (name == x11_target::utf8Plain && hasUtf8)
            continue;
        // STRING is skipped whenever either UTF-8 form is offered.
        if (name == x11_target::latin1String && (hasUtf8 || hasUtf8Plain))
            continue;
        // Marks derived from a marker come back with it.
        if ((name == x11_target::passwordManagerHint && concealed) ||
            (name == x11_target::copyqHidden && (concealed || transient)))
            continue;
        // Duplicate names keep their first position.
        if (std::ranges::find(read, name) == read.end())
            read.push_back(name);
    }
    return read;
}

PasteboardItem itemFromClipboardTargets(std::vector<std::pair<std::string, std::optional<PasteboardData>>> read) {
    PasteboardItem item;
    item.representations.reserve(read.size());
    bool haveText = false;
    for (auto& [name, data] : read) {
        const bool plainText =
            name == x11_target::utf8String || name == x11_target::utf8Plain || name == x11_target::latin1String;
        // Only the first plain-text name becomes the string type, and later plain-text names keep
        // their own names. Inserting at the front puts the text first, so read [image/png, STRING]
        // yields [string, image/png].
        if (plainText && !haveText) {
            haveText = true;
            // A failed transfer stays none and is not converted.
            if (data && name == x11_target::latin1String)
                data = utf8FromLatin1(*data);
            item.representations.insert(
                item.representations.begin(),
                PasteboardRepresentation{std::string(pasteboard_type::string), std::move(data)});
            continue;
        }
        item.representations.push_back({std::move(name), std::move(data)});
    }
    return item;
}

std::optional<PasteboardData> latin1FromUtf8(const PasteboardData& utf8) {
    PasteboardData latin1;
    latin1.reserve(utf8.size());
    for (std::size_t index = 0; index < utf8.size(); ++index) {
        const std::uint8_t byte = utf8[index];
        if (byte < 0x80) {
            latin1.push_back(byte);
            continue;
        }
        // Two-byte sequences up to U+00FF are all Latin-1 has beyond ASCII.
        if ((byte == 0xC2 || byte == 0xC3) && index + 1 < utf8.size() && (utf8[index + 1] & 0xC0) == 0x80) {
            latin1.push_back(static_cast<std::uint8_t>(((byte & 0x03) << 6) | (utf8[index + 1] & 0x3F)));
            ++index;
            continue;
        }
        return std::nullopt;
    }
    return latin1;
}

PasteboardData utf8FromLatin1(const PasteboardData& latin1) {
    PasteboardData utf8;
    utf8.reserve(latin1.size());
    for (const std::uint8_t byte : latin1) {
        if (byte < 0x80) {
            utf8.push_back(byte);
        } else {
            // Each byte from 0x80 up takes two bytes, for example 0xE9 becomes C3 A9. The output
            // can therefore reach twice the reserved size.
            utf8.push_back(static_cast<std::uint8_t>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<std::uint8_t>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

} // namespace orvane::platform::linux_host
