#include "taps/tailmap.h"

#include <string>

#include "common/report.h"
#include "common/cli.h"
#include "common/warn.h"
#include "synth/random_source.h"
#include "taps/tail.h"
#include "taps/tap_list.h"

namespace tailmap {

int run(int argc, const char* const* argv) {
  if (const auto done = cli::help_or_version(argc, argv, "tailmap", "Use: tailmap <outputfile>",
                                             "Writes the tap list of a diffuse reverberation tail."))
    return *done;
  if (argc < 2) {
    report::print("Use: tailmap <outputfile>\n\n");
    return int(Status::kUsage);
  }
  const std::string path = argv[1];
  synth::RandomSource rs;
  const taps::WriteStatuses statuses{int(Status::kCannotOpen), int(Status::kCannotWrite)};
  if (const auto refused = taps::write_list(path, taps::tail_list(rs), statuses)) return program::refuse(*refused);
  return int(Status::kOk);
}

}  // namespace tailmap
