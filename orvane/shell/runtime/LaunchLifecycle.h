#pragma once

// The seam moved to the diagnostics, which own the lifecycle record behind it.
#include "orvane/diagnostics/evidence/LaunchLifecycle.h"
