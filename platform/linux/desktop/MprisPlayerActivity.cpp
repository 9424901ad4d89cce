/*
 * Keeps, per bus connection, the last playback status heard and a counter of when it last changed,
 * so queries can rank players by recent starts. joined, left and listed decide which connections
 * are tracked, heard updates only those, and status and lastChange read them.
 */
#include "platform/linux/desktop/MprisPlayerActivity.h"

#include <algorithm>

namespace orvane::platform::linux_host {

MprisPlayerActivity::MprisPlayerActivity(std::size_t joinersRemembered) : joinersRemembered_(joinersRemembered) {}

// Refuses a connection already tracked, and any newcomer once the map holds joinersRemembered_
// entries. The empty status it stores makes its first status heard count as a change.
bool MprisPlayerActivity::joined(const std::string& player) {
    if (players_.contains(player) || players_.size() >= joinersRemembered_)
        return false;
    players_.emplace(player, Player{.status = std::string(), .joinedAs = ++joins_});
    return true;
}

void MprisPlayerActivity::left(const std::string& player) {
    players_.erase(player);
}

// Drops tracked connections that joined no later than mark and are missing from owners; one with a
// later joinedAs is kept.
void MprisPlayerActivity::listed(const std::vector<std::string>& owners, std::uint64_t mark) {
    std::vector<std::string> sorted = owners;
    std::sort(sorted.begin(), sorted.end());
    std::erase_if(players_, [&](const auto& entry) {
        return entry.second.joinedAs <= mark && !std::binary_search(sorted.begin(), sorted.end(), entry.first);
    });
    for (const auto& owner : sorted)
        players_.try_emplace(owner);
}

void MprisPlayerActivity::heard(const std::string& player, std::string_view status) {
    const auto known = players_.find(player);
    if (known == players_.end())
        return;
    auto& said = known->second.status;
    if (said && *said == status)
        return;
    // Only a status that replaces an earlier one stamps lastChange.
    if (said)
        known->second.lastChange = ++changes_;
    said = std::string(status);
}

std::optional<std::string> MprisPlayerActivity::status(const std::string& player) const {
    const auto known = players_.find(player);
    // The empty status stored by joined reads as none.
    if (known == players_.end() || !known->second.status || known->second.status->empty())
        return std::nullopt;
    return known->second.status;
}

std::uint64_t MprisPlayerActivity::lastChange(const std::string& player) const {
    const auto known = players_.find(player);
    return known == players_.end() ? 0 : known->second.lastChange;
}

} // namespace orvane::platform::linux_host
