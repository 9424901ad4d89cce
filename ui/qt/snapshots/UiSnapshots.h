#pragma once

#include "platform/Application.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ui {

// What rendering one registered view state in one appearance gave: the PNG written, and every check of the rendered
// items against the state's fixture model (object names, texts, visibility) and of its pixel probes (an item's pixel
// against the colour a token or the model gives) that failed. Whole images are never compared.
struct SnapshotOutcome {
    std::string state;
    platform::Appearance appearance = platform::Appearance::aqua;
    std::filesystem::path image;
    std::vector<std::string> failures;
};

// The views' named states, each with fixture view models, in registration order.
std::vector<std::string> snapshotStateNames();

// Renders `state` under `appearance` on Qt's offscreen platform into `folder` as "<state>-light.png" or
// "<state>-dark.png", then checks it. Needs the Qt application of an offscreen QtHost; main thread only. An unknown
// state is one failure.
SnapshotOutcome renderSnapshot(std::string_view state, platform::Appearance appearance,
                               const std::filesystem::path& folder);

} // namespace orvane::ui
