#include "common/program.h"

#include <new>
#include <system_error>

#include "common/report.h"
#include "common/staging.h"

namespace program {

int refuse(const Refusal& r) { return report::fail(r.status, r.line); }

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
