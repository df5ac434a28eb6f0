// How many threads a piece of work may use.
#pragma once

#include <sched.h>

#include <thread>

namespace jet {

// requested, or when 0 the number of cores this process may run on (its
// CPU affinity, as taskset sets it), at least 1.
inline unsigned ThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace jet
