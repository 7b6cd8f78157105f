#include <windows.h>

#include <string>
#include <system_error>
#include <thread>

#include "shell/startup.h"
#include "shell/worker_thread.h"

namespace kalvo_lib::shell {

void start_detached_worker(const kfw::AppHandle& app, std::string_view what,
                           std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    if (app.on_loop_thread())
      fatal("impossible de démarrer le fil " + std::string(what) + " : " + e.what());
    // A worker that asked ends here; the program and its other threads go on.
    ::ExitThread(0);
  }
}

}  // namespace kalvo_lib::shell
