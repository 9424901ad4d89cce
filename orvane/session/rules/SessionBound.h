#pragma once

#include "platform/Uuid.h"

namespace orvane {

// A value that belongs to one session (the release insertion snapshot, the cloud dictation deadline): it applies only
// while that session is the one being worked on.
template <class T>
struct SessionBound {
    platform::Uuid sessionID;
    T value;

    bool belongsTo(const platform::Uuid& session) const { return sessionID == session; }

    friend bool operator==(const SessionBound&, const SessionBound&) = default;
};

} // namespace orvane
