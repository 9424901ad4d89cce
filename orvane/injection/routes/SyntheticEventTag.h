#pragma once

#include <cstdint>

namespace orvane {

// The value this application writes into the source user-data field of its own Command-V events, so that whoever
// watches the keyboard for a paste typed by the user (the re-paste monitor after a blind paste, the session
// coordinator's follow-ups) can tell those events apart. One constant for the writer and every reader.
inline constexpr std::int64_t kSyntheticEventTag = 0x4F52564E50415354; // "ORVNPAST"

} // namespace orvane
