/*
 * Checks the two translations of failures into the port's AXError codes: a GError from libatspi by
 * its domain, code and message, and a D-Bus error by its name.
 */
#include "platform/linux/atspi/AtspiErrors.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

TEST(AtspiErrors, LibatspiFailuresBecomeThePortsErrorCodes) {
    struct Case {
        const char* domain;
        int code;
        const char* message;
        AXError expected;
    };
    // In the atspi_error domain, code 1 alone settles nothing, since its message tells a time-out
    // or a missing reply from an unsupported method; a time-out message under another domain still
    // maps to failure.
    const Case cases[] = {
        {"atspi_error", 0, "The application no longer exists", AXError::invalidUIElement},
        {"atspi_error", 1, "timeout from dbind", AXError::cannotComplete},
        {"atspi_error", 1,
         "Did not receive a reply. Possible causes include: the remote application did not send a "
         "reply",
         AXError::cannotComplete},
        {"atspi_error", 1,
         "Method \"GetText\" with signature \"ii\" on interface \"org.a11y.atspi.Text\" doesn't exist",
         AXError::attributeUnsupported},
        {"atspi_error", 1, "something else went wrong", AXError::failure},
        {"atspi_error", 2, "sync not allowed", AXError::cannotComplete},
        {"g-io-error-quark", 1, "timeout", AXError::failure},
    };
    for (const auto& [domain, code, message, expected] : cases) {
        // Each case gets its own GError, freed after its check so the loop leaks none.
        GError* error = g_error_new_literal(g_quark_from_string(domain), code, message);
        EXPECT_EQ(axErrorOfAtspi(error), expected) << message;
        g_error_free(error);
    }
    // A null error means the call succeeded.
    EXPECT_EQ(axErrorOfAtspi(nullptr), AXError::success);
}

TEST(AtspiErrors, DBusErrorNamesBecomeThePortsErrorCodes) {
    EXPECT_EQ(axErrorOfDBus("org.freedesktop.DBus.Error.NoReply"), AXError::cannotComplete);
    EXPECT_EQ(axErrorOfDBus("org.freedesktop.DBus.Error.Disconnected"), AXError::invalidUIElement);
    EXPECT_EQ(axErrorOfDBus("org.freedesktop.DBus.Error.ServiceUnknown"), AXError::invalidUIElement);
    EXPECT_EQ(axErrorOfDBus("org.freedesktop.DBus.Error.UnknownMethod"), AXError::attributeUnsupported);
    // An unheard-of name, and the empty one, both fall to failure.
    EXPECT_EQ(axErrorOfDBus("org.example.Unheard.Of"), AXError::failure);
    EXPECT_EQ(axErrorOfDBus(""), AXError::failure);
}

} // namespace
} // namespace orvane::platform::linux_host
