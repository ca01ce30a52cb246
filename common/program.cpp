#include "common/program.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "common/report.h"
#include "common/staging.h"
#include "common/warn.h"

namespace program {

Refusal failed_call(int status, std::string line) {
  Refusal r(status, std::move(line));
  if (errno != 0) r.reason = std::strerror(errno);
  return r;
}

int refuse(const Refusal& r) {
  if (!r.reason.empty()) {
    std::string said = r.line;
    if (!said.empty() && said.back() == '.') said.pop_back();
    warn::say(program_invocation_short_name, said + ": " + r.reason);
  }
  return report::fail(r.status, r.line);
}

int main(int argc, char** argv, Run run, const Refusal& out_of_memory) {
  files::install_signal_cleanup();
  try {
    return run(argc, argv);
  } catch (const Refusal& r) {
    return refuse(r);
  } catch (const std::bad_alloc&) {
    return refuse(out_of_memory);
  } catch (const std::system_error& e) {
    // Threads that cannot be started for want of memory.
    if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
      return refuse(out_of_memory);
    throw;
  }
}

}  // namespace program
