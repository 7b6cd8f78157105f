// kalvo-dpapi: seals or opens the bytes of standard input with the current user's
// data-protection key and writes the result to standard output.

#include <new>

#include "filter.h"
#include "io_win.h"

int wmain() {
  using namespace kalvo_lib::dpapi;
  try {
    return static_cast<int>(dpapi_filter_main());
  } catch (const std::bad_alloc&) {
    // Only the small argument strings can throw; every data buffer is wiped by its owner
    // on the way out, and nothing has reached standard output.
    write_message(OUT_OF_MEMORY_MESSAGE);
    return static_cast<int>(DpapiExitCode::IoFailure);
  }
}
