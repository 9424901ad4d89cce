#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "platform/network/LoopbackListener.h"

#include <memory>

namespace orvane {

// Starts `listener` on `queue` and answers whether it became ready within `timeout`: false when it failed, was
// cancelled or stayed in setup. Until then every connection is turned away (cancelled at once); the caller installs
// its own handlers afterwards. The answer is given once, whichever of the listener and the timer speaks first.
concurrency::Task<bool> startLoopbackListenerWhenReady(std::shared_ptr<platform::LoopbackListener> listener,
                                                       concurrency::SerialQueue& queue, concurrency::Duration timeout);

} // namespace orvane
