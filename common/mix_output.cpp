#include "common/mix_output.h"

#include <cmath>

#include "common/program.h"
#include "common/report.h"

namespace mixout {

std::string summary(const Outcome& outcome) {
  if (outcome.gain_db)
    return report::format("Clipped samples: %llu\n", (unsigned long long)outcome.clipped);
  // + 0.0 turns the -0.00 of a gain just below 1 into 0.00.
  return report::format("Applied gain: %.2f dB\n", 20.0 * std::log10(outcome.gain) + 0.0);
}

int finish(const Outcome& outcome, files::OutFile& out, const Files& files, const Statuses& statuses) {
  const program::Refusal cannot_write{statuses.write_failed, "Cannot write output file " + report::quoted(files.output)};
  switch (outcome.result) {
    case PassResult::kDone:
      break;
    case PassResult::kOpenFailed:
      return program::refuse({statuses.cannot_open_output, "Cannot open output file " + report::quoted(files.output)});
    case PassResult::kReadFailed:
      out.discard();
      return program::refuse({statuses.read_failed, "Cannot read input file " + report::quoted(files.failed_input)});
    case PassResult::kSinkFailed:
      out.discard();
      return program::refuse(cannot_write);
  }
  if (!out.close()) return program::refuse(cannot_write);
  report::print(summary(outcome));
  // The output is whole, but the line that says what was done to it is lost.
  if (!report::printed()) return report::lost(statuses.write_failed);
  return 0;
}

}  // namespace mixout
