#pragma once

#include "orvane/injection/rescues/ChromiumWarmStimulusToken.h"

namespace orvane {

// The warm keeper's token from the press (or a re-target), carried by the session unchanged to the delivery, which
// asks the keeper what became of it.
using WarmStimulusToken = ChromiumWarmStimulusToken;

} // namespace orvane
