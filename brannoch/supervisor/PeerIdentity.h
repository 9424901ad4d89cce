#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brannoch {

// Who the supervised application is, as established when its connection was accepted: the process, its user, and the
// code it runs (identifier, build, executable and the digest of its content). Every later check compares against it.
struct PeerIdentity {
    std::int32_t pid = 0;
    std::uint32_t euid = 0;
    std::string bundleIdentifier;
    std::string buildIdentifier;
    std::filesystem::path executable;
    std::vector<std::uint8_t> cdHash;

    friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;
};

} // namespace brannoch
