#pragma once
// Managed state: one value per type, registered before the application runs and
// reachable from every clone of the application handle for the application's lifetime.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace kfw {

class StateManager {
 public:
  // Registers the value; false when a value of that type is already there (kept).
  template <typename T, typename... Args>
  bool emplace(Args&&... args) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return inserted;
  }

  template <typename T>
  [[nodiscard]] T* try_get() const noexcept {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // A state that was never registered is a programming error: message, then abort.
  template <typename T>
  [[nodiscard]] T& get() const {
    if (T* value = try_get<T>()) return *value;
    std::fprintf(stderr, "state not managed for type %s: register it before the application runs\n",
                 typeid(T).name());
    std::fflush(stderr);
    std::abort();
  }

  // Destroys the values (in reverse type order); the application calls it after the exit event.
  void clear() noexcept { values_.clear(); }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace kfw
