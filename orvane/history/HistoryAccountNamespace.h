#pragma once

#include "shared/AppChannel.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
} // namespace platform

// The directory name of one account's history, outbox and journal: 64 lower-case hexadecimal digits of a SHA-256 over
// the account's subject UUID bound to the build channel, so one subject gets different folders in different channels
// and nothing in the name reveals the subject.
class HistoryAccountNamespace {
public:
    // The subject, trimmed of white space and line breaks, must be a UUID in its 36-character form (either case).
    static std::optional<HistoryAccountNamespace> fromSubject(std::string_view subject, AppChannel channel,
                                                              platform::Crypto& crypto);
    // The subject of an access token as AccessTokenClaims reads it (the one reader of tokens). Nothing else of the
    // token is examined: the name only partitions local files.
    static std::optional<HistoryAccountNamespace> fromAccessToken(std::string_view token, AppChannel channel,
                                                                  platform::Crypto& crypto);

    // A name as the store keeps it: exactly 64 lower-case hexadecimal characters, else none.
    static std::optional<HistoryAccountNamespace> fromDirectoryName(std::string_view directoryName);

    const std::string& directoryName() const { return directoryName_; }

    friend bool operator==(const HistoryAccountNamespace&, const HistoryAccountNamespace&) = default;

private:
    explicit HistoryAccountNamespace(std::string directoryName) : directoryName_(std::move(directoryName)) {}

    std::string directoryName_;
};

} // namespace orvane
