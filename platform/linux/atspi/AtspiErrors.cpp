/*
 * Translates libatspi GErrors and D-Bus error names into the port's AXError codes. A GError
 * outside libatspi's domain is a plain failure. Its application-gone and sync codes map directly,
 * while its IPC code carries only a D-Bus message, which is matched by substring against known
 * fragments in table order. D-Bus names are matched exactly against their own table, and anything
 * unmatched is failure.
 */
#include "platform/linux/atspi/AtspiErrors.h"

#include <glib.h>

#include <array>

namespace orvane::platform::linux_host {

namespace {

// libatspi's own error domain and codes (private to the library, stable across its releases).
constexpr const char* kAtspiErrorDomain = "atspi_error";
constexpr int kAtspiApplicationGone = 0;
constexpr int kAtspiIpc = 1;
constexpr int kAtspiSyncNotAllowed = 2;

struct ErrorsNamedFailure {
    std::string_view name;
    AXError error;
};

constexpr std::array kDBusErrors = {
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.NoReply", AXError::cannotComplete},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.Timeout", AXError::cannotComplete},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.TimedOut", AXError::cannotComplete},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.LimitsExceeded", AXError::cannotComplete},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.Disconnected", AXError::invalidUIElement},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.ServiceUnknown", AXError::invalidUIElement},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.NameHasNoOwner", AXError::invalidUIElement},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.UnknownObject", AXError::invalidUIElement},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.UnknownMethod", AXError::attributeUnsupported},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.UnknownInterface", AXError::attributeUnsupported},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.UnknownProperty", AXError::attributeUnsupported},
    ErrorsNamedFailure{"org.freedesktop.DBus.Error.InvalidArgs", AXError::illegalArgument},
};

// libatspi passes D-Bus failures on as their message only; these are the messages libdbus and libatspi give.
struct ErrorsMessageFailure {
    std::string_view fragment;
    AXError error;
};

constexpr std::array kIpcMessages = {
    ErrorsMessageFailure{"timeout", AXError::cannotComplete},
    ErrorsMessageFailure{"Did not receive a reply", AXError::cannotComplete},
    ErrorsMessageFailure{"no longer exists", AXError::invalidUIElement},
    ErrorsMessageFailure{"Disconnected", AXError::invalidUIElement},
    ErrorsMessageFailure{"was not provided by any .service files", AXError::invalidUIElement},
    ErrorsMessageFailure{"Unknown object", AXError::invalidUIElement},
    ErrorsMessageFailure{"doesn't exist", AXError::attributeUnsupported},
};

} // namespace

AXError axErrorOfAtspi(const GError* error) {
    if (!error)
        return AXError::success;
    // g_quark_from_static_string interns the domain string, so comparing quarks compares domains;
    // the string must live for the whole process, which a literal does.
    if (error->domain != g_quark_from_static_string(kAtspiErrorDomain))
        return AXError::failure;
    switch (error->code) {
    case kAtspiApplicationGone:
        return AXError::invalidUIElement;
    case kAtspiSyncNotAllowed:
        return AXError::cannotComplete;
    case kAtspiIpc: {
        // A null message reads as empty, matches no fragment and ends in failure.
        const std::string_view message = error->message ? error->message : "";
        // The first matching fragment wins, so table order decides: a message holding both
        // "Unknown object" and "doesn't exist" gives invalidUIElement, not attributeUnsupported.
        for (const auto& known : kIpcMessages)
            if (message.find(known.fragment) != std::string_view::npos)
                return known.error;
        return AXError::failure;
    }
    default:
        return AXError::failure;
    }
}

AXError axErrorOfDBus(std::string_view name) {
    // Names compare whole and case-sensitively, so a name with extra text or different case falls
    // through to failure.
    for (const auto& known : kDBusErrors)
        if (known.name == name)
            return known.error;
    return AXError::failure;
}

} // namespace orvane::platform::linux_host
