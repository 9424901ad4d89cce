#pragma once

#include "concurrency/Clocks.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::platform::sim {

// How an application answers a request to come to the front.
enum class SimActivation {
    immediate, // comes to the front at once
    delayed,   // accepts the request and comes to the front after `activationDelay`
    refused,   // the request is refused (activate answers false)
    ignored,   // the request is accepted but the application never comes to the front
};

// Describes an application to launch on the simulated desktop.
struct SimAppSpec {
    std::optional<std::string> bundleIdentifier = {}; // absent and empty are different
    std::string name = {};
    std::optional<std::filesystem::path> bundlePath = {};
    SimActivation activation = SimActivation::immediate;
    concurrency::Duration activationDelay{0};
    bool finishedLaunching = true;
    std::int32_t pid = 0; // 0: the desktop assigns one
};

// One running (or terminated) application of the simulated desktop.
struct SimRunningApp {
    std::int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::string name;
    std::optional<std::filesystem::path> bundlePath;
    std::chrono::system_clock::time_point launchDate;
    bool isTerminated = false;
    // A terminated application the platform still lists for a moment (reported with isTerminated).
    bool listedWhileTerminated = false;
    bool finishedLaunching = true;
    SimActivation activation = SimActivation::immediate;
    concurrency::Duration activationDelay{0};
    // Whether this application holds secure keyboard entry on while it is frontmost (a password field).
    bool securesKeyboardWhileFrontmost = false;
    // Whether the platform reports it as a terminal emulator, as Linux does by a desktop entry's category.
    bool reportedAsTerminal = false;

    // How the application reacts to a key event that reaches it while it is frontmost (Command-V, Command-C …).
    // The accessibility world installs its reactions here; none: the event is swallowed without effect.
    std::function<void(const KeyEvent&)> onKeyEvent;

    RunningApplication snapshot(bool isActive) const;
};

} // namespace orvane::platform::sim
