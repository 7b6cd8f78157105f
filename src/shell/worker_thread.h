#pragma once
// Detached worker threads of the shell, and what happens when one cannot be started.

#include <functional>
#include <string_view>

#include "framework/app_handle.h"

namespace kalvo_lib::shell {

// Starts the body on a new detached thread (no name, default stack). A thread that
// cannot be started is fatal to the thread that asked for it: on the main thread the
// program ends with a message on the error output; on a worker only that worker ends.
void start_detached_worker(const kfw::AppHandle& app, std::string_view what,
                           std::function<void()> body);

}  // namespace kalvo_lib::shell
