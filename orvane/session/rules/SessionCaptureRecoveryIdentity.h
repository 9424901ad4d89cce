#pragma once

#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/session/rules/PendingSessionStart.h"

#include <optional>

namespace orvane {

// The recovery identity a capture started for `pending`'s session carries: the account's directory name, the session
// as request, and the press's model, mode and style in phase `capturing`. None without an account, or when its
// directory name is not 64 lower-case hexadecimal digits (no spool may then be tied to it).
std::optional<AudioCaptureRecoveryIdentity>
sessionCaptureRecoveryIdentity(const std::optional<HistoryAccountNamespace>& account,
                               const PendingSessionStart& pending);

} // namespace orvane
