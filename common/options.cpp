/*
 * Parses one optional gain argument; an empty result means carry on, with or without the option,
 * and a value is the exit status.
 */
#include "common/options.h"

#include <string>

#include "common/numbers.h"
#include "common/report.h"

namespace options {

std::optional<int> gain(int argc, const char* const* argv, int& i, std::optional<double>& db,
                        std::string_view usage, int bad_gain) {
  if (i >= argc || std::string_view(argv[i]) != "-g") return std::nullopt;
  if (i + 1 >= argc) {
    report::print(usage);
    return 1;
  }
  // A refused gain leaves db empty, whatever it held before.
  db = num::scan_gain_db(argv[i + 1]);
  if (!db)
    return report::fail(bad_gain, "Gain " + report::quoted(argv[i + 1]) +
                                      " is not a number of dB from -1000 to 1000");
  i += 2;
  return std::nullopt;
}

}  // namespace options
