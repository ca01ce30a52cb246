// tailmap <outputfile>

#include <string>

#include "common/report.h"
#include "synth/random_source.h"
#include "taps/tail.h"
#include "taps/taplist.h"

namespace {

enum Status { kOk = 0, kUsage = 1, kCannotOpen = 2, kCannotWrite = 3 };

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    report::print("Use: tailmap <outputfile>\n\n");
    return kUsage;
  }
  const std::string path = argv[1];
  taps::TapListWriter out;
  if (!out.open(path)) return report::fail(kCannotOpen, taps::cannot_open_message(path));
  synth::RandomSource rs;
  taps::write_tail(out, rs);
  if (!out.finish()) return report::fail(kCannotWrite, taps::cannot_write_message(path));
  return kOk;
}
