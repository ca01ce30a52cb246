#include "common/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace cores {

int usable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // A mask larger than the set can hold: fall back on the machine's count.
  return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace cores
