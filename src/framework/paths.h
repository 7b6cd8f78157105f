#pragma once
// Where the application's files are: the resource folder (the folder of the running
// executable) and the per-user application-data folder (roaming application data joined
// with the application identifier).

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace kfw {

class PathResolver {
 public:
  using Lookup = std::function<kbase::Result<std::filesystem::path>()>;

  PathResolver() = default;
  // The system's folders for this identifier.
  explicit PathResolver(std::string identifier);
  // Fixed answers (tests, and hosts that put their files elsewhere).
  PathResolver(Lookup resource_dir, Lookup app_data_dir);

  [[nodiscard]] kbase::Result<std::filesystem::path> resource_dir() const;
  [[nodiscard]] kbase::Result<std::filesystem::path> app_data_dir() const;

 private:
  Lookup resource_dir_;
  Lookup app_data_dir_;
};

// The folder of the running executable, as the system spells it.
[[nodiscard]] kbase::Result<std::filesystem::path> executable_dir();
// The user's roaming application-data folder joined with the identifier.
[[nodiscard]] kbase::Result<std::filesystem::path> roaming_app_data_dir(
    const std::string& identifier);

}  // namespace kfw
