#pragma once
// Waiting without sleeping, with few clock reads.
#include <cstdint>

namespace plat {

// How many cpuRelax steps take about a microsecond here, measured once (at
// least 1). A spinning wait reads the clock once per so many steps, not at
// every step: each read costs more than the step itself.
uint32_t relaxStepsPerUs();

}  // namespace plat
