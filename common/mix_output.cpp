#include "common/mix_output.h"

#include <cmath>

#include "common/report.h"

namespace mixout {

program::Refusal cannot_open(const Output& output) {
  return program::failed_call(output.cannot_open, "Cannot open output file " + report::quoted(output.path));
}

program::Refusal cannot_write(const Output& output) {
  return program::failed_call(output.write_failed, "Cannot write output file " + report::quoted(output.path));
}

program::Refusal cannot_read(int status, const std::string& path) {
  return program::failed_call(status, "Cannot read input file " + report::quoted(path));
}

std::string summary(const Applied& applied) {
  if (applied.gain_db)
    return report::format("Clipped samples: %llu\n", (unsigned long long)applied.clipped);
  // + 0.0 turns the -0.00 of a gain just below 1 into 0.00.
  return report::format("Applied gain: %.2f dB\n", 20.0 * std::log10(applied.gain) + 0.0);
}

int finish(const Applied& applied, files::OutFile& out, const Output& output) {
  return finish_with(summary(applied), out, output);
}

int finish_with(const std::string& line, files::OutFile& out, const Output& output) {
  if (!out.close()) return cli::refuse(output.reports, cannot_write(output));
  cli::summary(output.reports, line);
  // The output is whole, but the line that says what was done to it is lost.
  if (!cli::printed(output.reports)) return report::lost(output.write_failed);
  return 0;
}

}  // namespace mixout
