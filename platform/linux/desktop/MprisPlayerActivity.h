#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

// What a bus connection has heard of the media players' playback statuses, to tell a player that starts playing from
// one that only says again what it said before (mpv repeats its status at every loop of a file). Players are known by
// their connections' unique names. Only a change counts as activity: a status that differs from the one the player
// said last, which must therefore be known:
// - a player a query finds already on the bus has its first status learned, not counted: nobody saw it start;
// - a player seen joining the bus while we listen had said nothing before, so its first status counts as a change
//   (a player that joins playing has just started, though it may never announce it);
// - a connection not known as a player is not listened to: a query learns it once it owns a player name.
// Used on one thread, the bus connection's.
class MprisPlayerActivity {
public:
    // At most `joinersRemembered` players are remembered between queries: a client that takes player names on ever new
    // connections must not make this grow without end. The players a query lists are always remembered (a query reads
    // a bounded number of names).
    explicit MprisPlayerActivity(std::size_t joinersRemembered);

    // A connection took a player name while we listened. True when it is now remembered as a player that has said
    // nothing yet, whose first word is worth asking for; false when it was known already, or no more are remembered.
    [[nodiscard]] bool joined(const std::string& player);
    // A connection let a player name go (it left the bus, or gave the name up): it is forgotten. One that still owns
    // another player name is learned anew by the next query.
    void left(const std::string& player);

    // Taken before a query lists the player names on the bus, for listed().
    std::uint64_t markBeforeListing() const { return joins_; }
    // The connections that own the player names a query listed: known as players from now on. A player neither among
    // them nor seen joining since `mark` went unnoticed, and is forgotten.
    void listed(const std::vector<std::string>& owners, std::uint64_t mark);

    // A player said its status, in a signal or in answer to a question: a change counts; a first word of a player found
    // on the bus is learned; a connection not known as a player is not listened to.
    void heard(const std::string& player, std::string_view status);

    // What the player said last; none when it is not known or has said nothing yet.
    std::optional<std::string> status(const std::string& player) const;
    // When its status last changed, as a count of the changes heard; 0 when it was never heard changing.
    std::uint64_t lastChange(const std::string& player) const;
    std::size_t size() const { return players_.size(); }
    void clear() { players_.clear(); }

private:
    struct Player {
        // None: not learned yet. Empty: seen joining, it has said nothing, which is not playing.
        std::optional<std::string> status;
        std::uint64_t lastChange = 0;
        std::uint64_t joinedAs = 0; // its number among the joins seen; 0 when a query found it
    };

    std::size_t joinersRemembered_;
    std::map<std::string, Player> players_;
    std::uint64_t changes_ = 0;
    std::uint64_t joins_ = 0;
};

} // namespace orvane::platform::linux_host
