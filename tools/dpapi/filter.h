#pragma once
// The whole run of the filter: mode word, standard input, the data-protection call,
// standard output.

#include "messages.h"

namespace kalvo_lib::dpapi {

[[nodiscard]] DpapiExitCode dpapi_filter_main();

}  // namespace kalvo_lib::dpapi
