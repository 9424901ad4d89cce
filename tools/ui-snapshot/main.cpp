// Renders the views' registered states to PNG on Qt's offscreen platform and checks each against its fixture model
// and pixel probes. usage: ui-snapshot --out FOLDER [--list] [--state NAME]... [--shard I/N] [--light] [--dark]
// Without --state every state renders; without --light or --dark both appearances do. --shard I/N keeps every N-th
// state from the I-th on (counting from 0), so that several processes share the states. Exits 1 when a check failed.
#include "ui/qt/host/QtHost.h"
#include "ui/qt/snapshots/UiSnapshots.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: ui-snapshot --out FOLDER [--list] [--state NAME]... [--shard I/N] [--light] [--dark]\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

struct Shard {
    std::size_t index = 0;
    std::size_t count = 1;
};

std::optional<Shard> parseShard(const std::string& text) {
    Shard shard;
    char slash = 0;
    std::istringstream in(text);
    if (!(in >> shard.index >> slash >> shard.count) || slash != '/' || !in.eof() || shard.count == 0 ||
        shard.index >= shard.count)
        return std::nullopt;
    return shard;
}

} // namespace

int main(int argc, char** argv) {
    using orvane::platform::Appearance;
    std::filesystem::path out;
    std::vector<std::string> states;
    std::vector<Appearance> appearances;
    bool list = false;
    Shard shard;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (argument == "--state" && i + 1 < argc)
            states.emplace_back(argv[++i]);
        else if (argument == "--shard" && i + 1 < argc) {
            const auto parsed = parseShard(argv[++i]);
            if (!parsed)
                return usage();
            shard = *parsed;
        } else if (argument == "--light")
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
    std::vector<std::string> kept;
    for (std::size_t index = shard.index; index < states.size(); index += shard.count)
        kept.push_back(states[index]);
    states = std::move(kept);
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
