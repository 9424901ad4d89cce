#pragma once

namespace orvane {

// How hard the system presses on the application's memory, as the memory-safety controller reports it.
enum class AppMemoryPressureLevel { normal, warning, critical, hardLimit };

} // namespace orvane
