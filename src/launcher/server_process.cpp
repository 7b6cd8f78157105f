#include "launcher/server_process.h"

#include <utility>

namespace kalvo_lib::launcher {

BridgeProcesses::~BridgeProcesses() { stop_server_on_exit(*this); }

void BridgeProcesses::store(ServerChild child) {
  std::optional<ServerChild> replaced;
  {
    Guard guard = lock();
    replaced = std::exchange(guard.child(), std::move(child));
  }
  // The replaced record closes its handles here, outside the lock; its process runs on.
}

std::optional<ServerChild> BridgeProcesses::take() {
  Guard guard = lock();
  return std::exchange(guard.child(), std::nullopt);
}

bool BridgeProcesses::server_running() {
  Guard guard = lock();
  return guard->has_value() && child_running(**guard);
}

void stop_server_on_exit(BridgeProcesses& state) {
  BridgeProcesses::Guard guard = state.lock();
  std::optional<ServerChild> child = std::exchange(guard.child(), std::nullopt);
  if (!child) return;
  // The lock stays held through the whole termination, so no other thread can store or
  // test a record while the tree is being ended. A child that already ended gets no taskkill.
  if (child_running(*child)) kill_process_tree(*child);
  child.reset();
}

}  // namespace kalvo_lib::launcher
