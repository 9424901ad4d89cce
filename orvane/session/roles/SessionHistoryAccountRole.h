#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvane {

// The dictation session as the history account adapter sees it: it mounts the signed-in account's history and
// unmounts it when the account goes. The runtime graph wires these into the adapter, holding the session weakly
// (gone: a mount answers false, an unmount does nothing).
class SessionHistoryAccountRole {
public:
    // Mounts the account the access token names; false when history cannot be mounted for it.
    virtual bool mountHistory(const std::string& accessToken) = 0;
    // Tears down everything bound to the account and unmounts its history. Every step runs.
    virtual void unmountAccountState() = 0;

protected:
    ~SessionHistoryAccountRole() = default;
};

// The adapter's `mountJWT` and `unmount` closures. They hold the session weakly: once it is gone a mount answers false
// and an unmount does nothing.
inline std::function<bool(const std::string&)> historyMountClosure(std::weak_ptr<SessionHistoryAccountRole> weak) {
    return [weak = std::move(weak)](const std::string& accessToken) {
        const auto session = weak.lock();
        return session && session->mountHistory(accessToken);
    };
}

inline std::function<void()> historyUnmountClosure(std::weak_ptr<SessionHistoryAccountRole> weak) {
    return [weak = std::move(weak)] {
        if (const auto session = weak.lock()) {
            session->unmountAccountState();
        }
    };
}

} // namespace orvane
