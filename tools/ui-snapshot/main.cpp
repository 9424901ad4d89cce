// Renders the views' registered states to PNG on Qt's offscreen platform and checks each against its fixture model
// and pixel probes. usage: ui-snapshot --out FOLDER [--list] [--state NAME]... [--light] [--dark]
// Without --state every state renders; without --light or --dark both appearances do. Exits 1 when a check failed.
#include "ui/qt/host/QtHost.h"
#include "ui/qt/snapshots/UiSnapshots.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: ui-snapshot --out FOLDER [--list] [--state NAME]... [--light] [--dark]\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using orvane::platform::Appearance;
    std::filesystem::path out;
    std::vector<std::string> states;
    std::vector<Appearance> appearances;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (argument == "--state" && i + 1 < argc)
            states.emplace_back(argv[++i]);
        else if (argument == "--light")
            appearances.push_back(Appearance::aqua);
        else if (argument == "--dark")
            appearances.push_back(Appearance::darkAqua);
        else if (argument == "--list")
            list = true;
        else if (argument == "--help") {
            std::cout << kUsage;
            return 0;
        } else
            return usage();
    }
    if (list) {
        for (const auto& name : orvane::ui::snapshotStateNames())
            std::cout << name << '\n';
        return 0;
    }
    if (out.empty())
        return usage();
    if (states.empty())
        states = orvane::ui::snapshotStateNames();
    if (appearances.empty())
        appearances = {Appearance::aqua, Appearance::darkAqua};

    auto host = orvane::ui::QtHost::start({.offscreen = true});
    int failed = 0;
    for (const auto& state : states) {
        for (const auto appearance : appearances) {
            const auto outcome = orvane::ui::renderSnapshot(state, appearance, out);
            std::cout << (outcome.failures.empty() ? "ok     " : "FAILED ") << outcome.image.string() << '\n';
            for (const auto& failure : outcome.failures)
                std::cout << "       " << failure << '\n';
            failed += outcome.failures.empty() ? 0 : 1;
        }
    }
    std::cout << (states.size() * appearances.size() - static_cast<std::size_t>(failed)) << " passed, " << failed
              << " failed\n";
    return failed == 0 ? 0 : 1;
}
