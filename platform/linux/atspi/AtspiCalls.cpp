/*
 * Wraps single libatspi calls, and one raw D-Bus call, in the port's AXResult and AXError forms.
 * Nearly every call first arms the budget, which fails with cannotComplete once the deadline has
 * passed and otherwise sets libatspi's timeout to half of what is left. Any GError is mapped to a
 * port error and freed through callsTake, and returned strings and rectangles are copied and then
 * freed. Element state is the exception: GetState is sent directly on the bus, so the bits come
 * from the application at that moment. A missing interface gives an empty reference or optional,
 * which callers read as "not there" rather than as an error.
 */
#include "platform/linux/atspi/AtspiCalls.h"

#include "platform/linux/atspi/AtspiErrors.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace orvane::platform::linux_host {

namespace {

// Takes libatspi's error (freeing it) and answers the port's.
AXError callsTake(GError*& error) {
    // Maps before clearing, since g_clear_error frees the error and sets the caller's pointer to
    // null.
    const auto mapped = axErrorOfAtspi(error);
    g_clear_error(&error);
    return mapped;
}

std::string callsTakeString(gchar* text) {
    // A null result becomes the empty string, so callers cannot tell a missing string from an
    // empty one.
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

Rect callsRectOf(const AtspiRect* rect) {
    return Rect{{static_cast<double>(rect->x), static_cast<double>(rect->y)},
                {static_cast<double>(rect->width), static_cast<double>(rect->height)}};
}

// Owns a D-Bus message, so every return path in atspiStatesOf drops its reference.
struct CallsMessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using CallsMessage = std::unique_ptr<DBusMessage, CallsMessageRelease>;

// GetState answers an array of two words of state bits.
std::optional<AtspiStates> callsReadStateWords(DBusMessage* reply) {
    DBusMessageIter iterator;
    if (!dbus_message_iter_init(reply, &iterator) || dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iterator) != DBUS_TYPE_UINT32)
        return std::nullopt;
    DBusMessageIter words;
    dbus_message_iter_recurse(&iterator, &words);
    dbus_uint32_t word[2] = {0, 0};
    // Words the reply does not carry stay 0, so a reply with one word leaves all the second word's
    // bits clear.
    for (int index = 0; index < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++index) {
        dbus_message_iter_get_basic(&words, &word[index]);
        dbus_message_iter_next(&words);
    }
    return AtspiStates::fromWords(word[0], word[1]);
}

} // namespace

// Two wrappers count as one object when they share bus name and object path, so distinct pointers
// to the same remote object compare equal; any missing part makes them different unless the
// pointers are equal.
bool atspiSameObject(AtspiAccessible* a, AtspiAccessible* b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const AtspiObject& first = a->parent;
    const AtspiObject& second = b->parent;
    return first.app && second.app && first.app->bus_name && second.app->bus_name && first.path && second.path &&
           std::strcmp(first.app->bus_name, second.app->bus_name) == 0 && std::strcmp(first.path, second.path) == 0;
}

int AtspiBudget::remainingMs() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - AtspiLoop::Clock::now()).count();
    // Clamped to 0..INT_MAX milliseconds: a passed deadline gives 0, and a far one cannot overflow
    // the int.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, INT_MAX));
}

bool AtspiBudget::arm() const {
    const int left = remainingMs();
    // Example: 300 ms left sets a 150 ms timeout, keeping the other half for later calls; 1 ms
    // left still sets 1 ms.
    if (left <= 0)
        return false;
    // No start-up grace either: libatspi otherwise waits up to 15 s for an application registered recently.
    atspi_set_timeout(std::max(1, left / 2), 0);
    return true;
}

// Goes to the bus itself instead of through libatspi; the blocking send waits at most the
// remaining budget.
AXResult<AtspiStates> atspiStatesOf(AtspiAccessible* element, const AtspiBudget& budget) {
    const AtspiObject& object = element->parent;
    // Without a bus name and a path there is nothing to address, so the element counts as invalid.
    if (!object.app || !object.app->bus_name || !object.path)
        return std::unexpected(AXError::invalidUIElement);
    // Falls back to the accessibility bus when the application record has no connection of its
    // own.
    DBusConnection* bus = object.app->bus ? object.app->bus : atspi_get_a11y_bus();
    const int left = budget.remainingMs();
    if (!bus || left <= 0)
        return std::unexpected(AXError::cannotComplete);
    CallsMessage call(
        dbus_message_new_method_call(object.app->bus_name, object.path, "org.a11y.atspi.Accessible", "GetState"));
    if (!call)
        return std::unexpected(AXError::failure);
    DBusError error;
    dbus_error_init(&error);
    CallsMessage reply(dbus_connection_send_with_reply_and_block(bus, call.get(), left, &error));
    if (!reply) {
        // The D-Bus error name alone decides the port error; an error without a name is mapped as
        // the empty name.
        const auto mapped = axErrorOfDBus(error.name ? error.name : "");
        dbus_error_free(&error);
        return std::unexpected(mapped);
    }
    auto states = callsReadStateWords(reply.get());
    if (!states)
        return std::unexpected(AXError::failure);
    // An element its application marks defunct is reported as invalid rather than as a set of
    // states.
    if (states->has(ATSPI_STATE_DEFUNCT))
        return std::unexpected(AXError::invalidUIElement);
    return *states;
}

AXResult<AtspiRole> atspiRoleOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    const auto role = atspi_accessible_get_role(element, &error);
    if (error)
        return std::unexpected(callsTake(error));
    return role;
}

AXResult<std::string> atspiNameOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    // The string is taken before the error is checked, so it is freed on both paths.
    auto name = callsTakeString(atspi_accessible_get_name(element, &error));
    if (error)
        return std::unexpected(callsTake(error));
    return name;
}

AXResult<std::string> atspiDescriptionOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    auto description = callsTakeString(atspi_accessible_get_description(element, &error));
    if (error)
        return std::unexpected(callsTake(error));
    return description;
}

AXResult<std::string> atspiRoleDescriptionOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    auto description = callsTakeString(atspi_accessible_get_localized_role_name(element, &error));
    if (error)
        return std::unexpected(callsTake(error));
    return description;
}

AXResult<std::string> atspiIdentifierOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    auto identifier = callsTakeString(atspi_accessible_get_accessible_id(element, &error));
    if (error)
        return std::unexpected(callsTake(error));
    return identifier;
}

// Looks up one object attribute by name; an element without attributes, or without that key,
// answers an empty optional, not an error.
AXResult<std::optional<std::string>> atspiObjectAttribute(AtspiAccessible* element, const char* name,
                                                          const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(element, &error);
    if (error) {
        // The table is released on the error path too.
        if (attributes)
            g_hash_table_unref(attributes);
        return std::unexpected(callsTake(error));
    }
    std::optional<std::string> found;
    if (attributes) {
        if (const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name)))
            found = value;
        g_hash_table_unref(attributes);
    }
    return found;
}

AXResult<AtspiRef<AtspiAccessible>> atspiParentOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    AtspiRef<AtspiAccessible> parent(atspi_accessible_get_parent(element, &error));
    if (error)
        return std::unexpected(callsTake(error));
    // No parent is an empty reference, not an error.
    if (!parent)
        return parent;
    // Applications hang below the desktop, which the port does not show.
    auto role = atspiRoleOf(parent.get(), budget);
    if (!role)
        return std::unexpected(role.error());
    if (*role == ATSPI_ROLE_DESKTOP_FRAME)
        return AtspiRef<AtspiAccessible>();
    return parent;
}

AXResult<std::vector<AtspiRef<AtspiAccessible>>> atspiChildrenOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(element, &error);
    if (error)
        return std::unexpected(callsTake(error));
    std::vector<AtspiRef<AtspiAccessible>> children;
    // The budget is re-armed for each child, so a long child list stops with cannotComplete as
    // soon as the deadline passes.
    for (int index = 0; index < count; ++index) {
        if (!budget.arm())
            return std::unexpected(AXError::cannotComplete);
        AtspiRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(element, index, &error));
        if (error)
            return std::unexpected(callsTake(error));
        // Null children are skipped, so positions in the result can differ from AT-SPI child
        // indices.
        if (child)
            children.push_back(std::move(child));
    }
    return children;
}

AXResult<std::optional<Rect>> atspiFrameOf(AtspiAccessible* element, const AtspiBudget& budget) {
    // An element without Component has no frame: an empty optional, and the budget is not armed.
    AtspiRef<AtspiComponent> component(atspi_accessible_get_component_iface(element));
    if (!component)
        return std::optional<Rect>();
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    // Screen coordinates, the same as atspiRangeExtentsOf uses.
    AtspiRect* extents = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (error) {
        g_free(extents);
        return std::unexpected(callsTake(error));
    }
    if (!extents)
        return std::optional<Rect>();
    const auto frame = callsRectOf(extents);
    g_free(extents);
    return std::optional<Rect>(frame);
}

// The reference is empty when the element has no Text interface; no budget is armed for the
// lookup.
AtspiRef<AtspiText> atspiTextOf(AtspiAccessible* element) {
    return AtspiRef<AtspiText>(atspi_accessible_get_text_iface(element));
}

// Offsets are in characters; an end of -1 reads to the end of the text.
AXResult<std::string> atspiTextBetween(AtspiText* text, int start, int end, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    auto contents = callsTakeString(atspi_text_get_text(text, start, end, &error));
    if (error)
        return std::unexpected(callsTake(error));
    return contents;
}

AXResult<int> atspiCaretOf(AtspiText* text, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    const int caret = atspi_text_get_caret_offset(text, &error);
    if (error)
        return std::unexpected(callsTake(error));
    return caret;
}

// Only the first selection is read; with none, the answer is an empty optional.
AXResult<std::optional<AtspiCharacterRange>> atspiSelectionOf(AtspiText* text, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    const int count = atspi_text_get_n_selections(text, &error);
    if (error)
        return std::unexpected(callsTake(error));
    if (count <= 0)
        return std::optional<AtspiCharacterRange>();
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    AtspiRange* range = atspi_text_get_selection(text, 0, &error);
    if (error) {
        g_free(range);
        return std::unexpected(callsTake(error));
    }
    if (!range)
        return std::optional<AtspiCharacterRange>();
    // The ends are put in order: a selection reported as 7..3 becomes {3, 7}.
    AtspiCharacterRange selected{std::min(range->start_offset, range->end_offset),
                                 std::max(range->start_offset, range->end_offset)};
    g_free(range);
    return std::optional<AtspiCharacterRange>(selected);
}

AXResult<Rect> atspiRangeExtentsOf(AtspiText* text, AtspiCharacterRange range, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    AtspiRect* extents = atspi_text_get_range_extents(text, range.start, range.end, ATSPI_COORD_TYPE_SCREEN, &error);
    if (error) {
        g_free(extents);
        return std::unexpected(callsTake(error));
    }
    // A call that succeeds without extents answers noValue.
    if (!extents)
        return std::unexpected(AXError::noValue);
    const auto bounds = callsRectOf(extents);
    g_free(extents);
    return bounds;
}

AXError atspiSetCaret(AtspiText* text, int offset, const AtspiBudget& budget) {
    if (!budget.arm())
        return AXError::cannotComplete;
    GError* error = nullptr;
    const bool moved = atspi_text_set_caret_offset(text, offset, &error);
    if (error)
        return callsTake(error);
    return moved ? AXError::success : AXError::failure;
}

AXError atspiSelect(AtspiText* text, AtspiCharacterRange range, const AtspiBudget& budget) {
    if (!budget.arm())
        return AXError::cannotComplete;
    GError* error = nullptr;
    int count = atspi_text_get_n_selections(text, &error);
    if (error)
        return callsTake(error);
    // A collapsed range means no selection: every existing selection is removed, then the caret
    // goes to that offset.
    if (range.start == range.end) {
        for (; count > 0; --count) {
            if (!budget.arm())
                return AXError::cannotComplete;
            // Index 0 is removed once for each selection counted before the loop.
            static_cast<void>(atspi_text_remove_selection(text, 0, &error));
            if (error)
                return callsTake(error);
        }
        return atspiSetCaret(text, range.start, budget);
    }
    if (!budget.arm())
        return AXError::cannotComplete;
    // GTK refuses to change selection 0 while there is none, so a first selection is added instead.
    const bool selected = count > 0 ? atspi_text_set_selection(text, 0, range.start, range.end, &error)
                                    : atspi_text_add_selection(text, range.start, range.end, &error);
    if (error)
        return callsTake(error);
    return selected ? AXError::success : AXError::failure;
}

AtspiRef<AtspiEditableText> atspiEditableTextOf(AtspiAccessible* element) {
    return AtspiRef<AtspiEditableText>(atspi_accessible_get_editable_text_iface(element));
}

AXError atspiSetTextContents(AtspiEditableText* text, const std::string& contents, const AtspiBudget& budget) {
    if (!budget.arm())
        return AXError::cannotComplete;
    GError* error = nullptr;
    const bool set = atspi_editable_text_set_text_contents(text, contents.c_str(), &error);
    if (error)
        return callsTake(error);
    return set ? AXError::success : AXError::failure;
}

AXError atspiReplaceCharacters(AtspiEditableText* text, AtspiCharacterRange range, const std::string& replacement,
                               const AtspiBudget& budget) {
    GError* error = nullptr;
    // An empty range deletes nothing and goes straight to the insertion.
    if (range.start < range.end) {
        if (!budget.arm())
            return AXError::cannotComplete;
        const bool deleted = atspi_editable_text_delete_text(text, range.start, range.end, &error);
        if (error)
            return callsTake(error);
        if (!deleted)
            return AXError::failure;
    }
    // An empty replacement with a non-empty range is a deletion only.
    if (replacement.empty())
        return AXError::success;
    // The insertion goes at range.start, where the deleted characters began: replacing {2, 5} with
    // "xy" leaves "xy" at character offsets 2 and 3.
    if (!budget.arm())
        return AXError::cannotComplete;
    // The length is in bytes of the UTF-8 text: GTK takes it so, whatever the interface's documentation says.
    const bool inserted = atspi_editable_text_insert_text(text, range.start, replacement.c_str(),
                                                          static_cast<gint>(replacement.size()), &error);
    if (error)
        return callsTake(error);
    return inserted ? AXError::success : AXError::failure;
}

// No Value interface gives an empty optional, so elements without a number are not an error.
AXResult<std::optional<double>> atspiNumericValueOf(AtspiAccessible* element, const AtspiBudget& budget) {
    AtspiRef<AtspiValue> value(atspi_accessible_get_value_iface(element));
    if (!value)
        return std::optional<double>();
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    const double current = atspi_value_get_current_value(value.get(), &error);
    if (error)
        return std::unexpected(callsTake(error));
    return std::optional<double>(current);
}

// Without Component the element cannot take focus: failure, not actionUnsupported.
AXError atspiGrabFocus(AtspiAccessible* element, const AtspiBudget& budget) {
    AtspiRef<AtspiComponent> component(atspi_accessible_get_component_iface(element));
    if (!component)
        return AXError::failure;
    if (!budget.arm())
        return AXError::cannotComplete;
    GError* error = nullptr;
    const bool focused = atspi_component_grab_focus(component.get(), &error);
    if (error)
        return callsTake(error);
    return focused ? AXError::success : AXError::failure;
}

// Performs the first action the element lists, whatever its name; no Action interface, or no
// action listed, is actionUnsupported.
AXError atspiPress(AtspiAccessible* element, const AtspiBudget& budget) {
    AtspiRef<AtspiAction> action(atspi_accessible_get_action_iface(element));
    if (!action)
        return AXError::actionUnsupported;
    if (!budget.arm())
        return AXError::cannotComplete;
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action.get(), &error);
    if (error)
        return callsTake(error);
    if (count <= 0)
        return AXError::actionUnsupported;
    if (!budget.arm())
        return AXError::cannotComplete;
    const bool done = atspi_action_do_action(action.get(), 0, &error);
    if (error)
        return callsTake(error);
    return done ? AXError::success : AXError::failure;
}

AXResult<std::int32_t> atspiProcessOf(AtspiAccessible* element, const AtspiBudget& budget) {
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    GError* error = nullptr;
    const auto pid = atspi_accessible_get_process_id(element, &error);
    if (error)
        return std::unexpected(callsTake(error));
    return static_cast<std::int32_t>(pid);
}

// Asks the Collection interface for at most one descendant in the FOCUSED state, in canonical
// order and searching below direct children; a root without Collection answers an empty reference.
AXResult<AtspiRef<AtspiAccessible>> atspiFindFocused(AtspiAccessible* root, const AtspiBudget& budget) {
    AtspiRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(root));
    if (!collection)
        return AtspiRef<AtspiAccessible>();
    if (!budget.arm())
        return std::unexpected(AXError::cannotComplete);
    AtspiRef<AtspiStateSet> focused(atspi_state_set_new(nullptr));
    atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
    AtspiRef<AtspiMatchRule> rule(
        atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GError* error = nullptr;
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   1, TRUE, &error);
    AtspiRef<AtspiAccessible> first;
    if (matches) {
        // Each match is adopted into a reference so every one is released; only the first is kept.
        for (guint index = 0; index < matches->len; ++index) {
            AtspiRef<AtspiAccessible> match(g_array_index(matches, AtspiAccessible*, index));
            if (!first)
                first = std::move(match);
        }
        g_array_free(matches, TRUE);
    }
    // The error is checked after the array is freed, so the array is released on both paths.
    if (error)
        return std::unexpected(callsTake(error));
    return first;
}

} // namespace orvane::platform::linux_host
