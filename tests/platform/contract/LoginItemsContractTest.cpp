/*
 * Runs the same three contract checks against two LoginItems implementations: a simulated
 * desktop's login items and a Linux registration through an autostart folder. Each world exposes
 * port() and a refuseNextRegistration hook that makes the next registerItem fail. In the simulated
 * world the failure is a scripted answer; in the Linux world a file takes the folder's place. The
 * fixture only owns the world and never skips.
 */
#include "platform/LoginItems.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/desktop/AutostartLoginItems.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane::platform {
namespace {

struct SimLoginItemsWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    // The desktop is built from time, which is declared first and so already exists.
    sim::SimDesktop desktop{time};

    LoginItems& port() { return desktop.loginItems(); }
    // The next registration is refused and changes nothing.
    void refuseNextRegistration() {
        // statusAfter = nullopt leaves the status where it was. The error carries a description
        // that the refusal test requires to be non-empty.
        desktop.loginItems().scriptRegister({.statusAfter = std::nullopt, .error = LoginItemError(1, "refused")});
    }
};

// The autostart folder of a configuration folder of the test's own, for an executable of the test's own.
struct LinuxLoginItemsWorld {
    static constexpr std::string_view kName = "Linux";
    // Must come before items: items' initializer calls directory.path() and program(), and members
    // are built in declaration order.
    testsupport::TemporaryDirectory directory;
    // Both the user and system configuration folders point inside the temporary directory, so
    // registrations land in the test's own autostart folder.
    linux_host::AutostartLoginItems items{{.desktopId = "com.varnel.dictation.dev",
                                           .applicationName = "Tavrin",
                                           .executable = program(),
                                           .configHome = directory.path() / "config",
                                           .configDirs = {directory.path() / "system"}}};

    // Runs during items' initialization. It writes a small shell script and makes it executable,
    // so the registration has a real program to point at.
    std::filesystem::path program() {
        const auto path = directory.path() / "orvane";
        testsupport::writeFile(path, "#!/bin/sh\n");
        // owner_all replaces the file's permissions with read, write and execute for the owner
        // only.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    LoginItems& port() { return items; }
    // Where the autostart folder should be, a file stands: nothing can be registered.
    void refuseNextRegistration() {
        // Creates the configuration folder, then puts a plain file named autostart where the
        // autostart folder would go.
        std::filesystem::create_directories(directory.path() / "config");
        testsupport::writeFile(directory.path() / "config" / "autostart", "not a folder");
    }
};

template <class World>
class LoginItemsContract : public ::testing::Test {
protected:
    World world;
};

using LoginItemsImplementations = ::testing::Types<SimLoginItemsWorld, LinuxLoginItemsWorld>;
TYPED_TEST_SUITE(LoginItemsContract, LoginItemsImplementations, testsupport::ImplementationName);

TYPED_TEST(LoginItemsContract, AnItemNeverRegisteredIsNotRegisteredAndUnregisteringItChangesNothing) {
    EXPECT_EQ(this->world.port().statusRawValue(), LoginItems::kNotRegistered);
    // Unregistering an item that was never registered succeeds, rather than reporting an error.
    EXPECT_TRUE(this->world.port().unregisterItem().has_value());
    EXPECT_EQ(this->world.port().statusRawValue(), LoginItems::kNotRegistered);
}

TYPED_TEST(LoginItemsContract, RegisteringEnablesTheItemAndUnregisteringRemovesIt) {
    ASSERT_TRUE(this->world.port().registerItem().has_value());
    EXPECT_EQ(this->world.port().statusRawValue(), LoginItems::kEnabled);
    // Registering what is registered keeps it so.
    ASSERT_TRUE(this->world.port().registerItem().has_value());
    EXPECT_EQ(this->world.port().statusRawValue(), LoginItems::kEnabled);
    ASSERT_TRUE(this->world.port().unregisterItem().has_value());
    EXPECT_EQ(this->world.port().statusRawValue(), LoginItems::kNotRegistered);
}

TYPED_TEST(LoginItemsContract, ARefusedRegistrationSaysWhyAndLeavesTheItemAsItWas) {
    this->world.refuseNextRegistration();
    const auto result = this->world.port().registerItem();
    // The refusal must be reported as an error with a description, and the status must stay
    // kNotRegistered.
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().localizedDescription().empty());
    EXPECT_EQ(this->world.port().statusRawValue(), LoginItems::kNotRegistered);
}

} // namespace
} // namespace orvane::platform
