#pragma once
// How many cores the programs' worker threads may share.

namespace cores {

// The cores this thread may run on (its affinity, which `taskset` and
// container limits narrow), at least 1. More threads than that only take
// turns on the same cores.
int usable();

}  // namespace cores
