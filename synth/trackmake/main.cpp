#include <new>
#include <string>
#include <vector>

#include "common/report.h"
#include "synth/trackmake/trackmake.h"

int main(int argc, char** argv) {
  try {
    return trackmake::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // A score with more breakpoints than memory holds.
    return report::fail(trackmake::kOutOfMemory, "Out of memory while reading the score");
  }
}
