#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

namespace pasteboard_type {
// Plain text (the platform's string type).
inline constexpr std::string_view string = "public.utf8-plain-text";
// Marker types that clipboard managers honour; always written with empty data.
inline constexpr std::string_view transient = "org.nspasteboard.TransientType";
inline constexpr std::string_view concealed = "org.nspasteboard.ConcealedType";
inline constexpr std::string_view restored = "org.nspasteboard.RestoredType";
} // namespace pasteboard_type

using PasteboardData = std::vector<std::uint8_t>;

// One representation of an item: a type and its bytes. `data` is none when the item lists the type but gives no data
// when asked (a lazy provider that is gone, or an unreadable representation).
struct PasteboardRepresentation {
    std::string type;
    std::optional<PasteboardData> data;
    friend bool operator==(const PasteboardRepresentation&, const PasteboardRepresentation&) = default;
};

struct PasteboardItem {
    std::vector<PasteboardRepresentation> representations;

    static PasteboardItem text(std::string_view text);
    void setData(std::string_view type, PasteboardData data);
    void setString(std::string_view type, std::string_view text);
    // The bytes of a type, none when the type is absent or gives no data.
    std::optional<PasteboardData> dataForType(std::string_view type) const;
    std::optional<std::string> stringForType(std::string_view type) const;
    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

// The general pasteboard (the user's clipboard). Main thread. Every clear and every successful write moves the
// change count; other applications move it too. Only its changes mean something, not its value (each platform starts
// it where it likes). On Linux, without a desktop clipboard integration, no other application reads or writes it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    // The items in order; none when the platform returns no list at all.
    virtual std::optional<std::vector<PasteboardItem>> items() const = 0;
    // Empties the pasteboard and takes ownership of it; returns the new change count.
    virtual std::int64_t clearContents() = 0;
    // Adds the items after those present; false when the pasteboard refuses them.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    // Sets data for a type on the pasteboard itself (the first item; one is created when there is none). Only creating
    // that item moves the change count: a type added to, or replaced on, an existing first item (a marker) does not.
    virtual bool setData(std::string_view type, const PasteboardData& data) = 0;

    // The first item's string for the type, as the platform's string read answers.
    std::optional<std::string> string(std::string_view type = pasteboard_type::string) const;
};

} // namespace orvane::platform
