/*
 * Builds pasteboard items as ordered lists of types and bytes and reads strings back.
 * Pasteboard::string scans the items the platform returns and answers with the first one that has
 * data for the type.
 */
#include "platform/Pasteboard.h"

namespace orvane::platform {

PasteboardItem PasteboardItem::text(std::string_view text) {
    PasteboardItem item;
    item.setString(pasteboard_type::string, text);
    return item;
}

void PasteboardItem::setData(std::string_view type, PasteboardData data) {
    // A type already present is replaced in place, so each type is listed once and keeps its
    // position; a new type goes last.
    for (auto& representation : representations)
        if (representation.type == type) {
            representation.data = std::move(data);
            return;
        }
    representations.push_back({std::string(type), std::move(data)});
}

void PasteboardItem::setString(std::string_view type, std::string_view text) {
    setData(type, PasteboardData(text.begin(), text.end()));
}

std::optional<PasteboardData> PasteboardItem::dataForType(std::string_view type) const {
    for (const auto& representation : representations)
        if (representation.type == type)
            return representation.data;
    return std::nullopt;
}

std::optional<std::string> PasteboardItem::stringForType(std::string_view type) const {
    auto data = dataForType(type);
    if (!data)
        return std::nullopt;
    // The bytes are copied as they are, with no check that they are valid UTF-8.
    return std::string(data->begin(), data->end());
}

std::optional<std::string> Pasteboard::string(std::string_view type) const {
    auto all = items();
    if (!all)
        return std::nullopt;
    for (const auto& item : *all)
        if (auto text = item.stringForType(type))
            return text;
    return std::nullopt;
}

} // namespace orvane::platform
