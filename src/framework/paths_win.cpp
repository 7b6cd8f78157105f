// The path resolver's system side: the executable's folder and roaming application data.

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "framework/paths.h"
#include "base/win_handle.h"

namespace kfw {

PathResolver::PathResolver(std::string identifier)
    : resource_dir_(executable_dir),
      app_data_dir_([id = std::move(identifier)] { return roaming_app_data_dir(id); }) {}

PathResolver::PathResolver(Lookup resource_dir, Lookup app_data_dir)
    : resource_dir_(std::move(resource_dir)), app_data_dir_(std::move(app_data_dir)) {}

kbase::Result<std::filesystem::path> PathResolver::resource_dir() const {
  if (!resource_dir_) return kbase::Error{"no resource folder"};
  return resource_dir_();
}

kbase::Result<std::filesystem::path> PathResolver::app_data_dir() const {
  if (!app_data_dir_) return kbase::Error{"no application-data folder"};
  return app_data_dir_();
}

kbase::Result<std::filesystem::path> executable_dir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return kbase::system_error("GetModuleFileNameW", ::GetLastError());
    if (n < buf.size()) {
      std::filesystem::path exe(std::wstring(buf.data(), n));
      return exe.parent_path();
    }
    if (buf.size() >= 32768)
      return kbase::system_error("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER);
    buf.resize(buf.size() * 2);
  }
}

kbase::Result<std::filesystem::path> roaming_app_data_dir(const std::string& identifier) {
  kbase::UniqueCoTaskMem<wchar_t> folder;
  const HRESULT hr =
      ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.put());
  if (FAILED(hr)) return kbase::system_error("SHGetKnownFolderPath", static_cast<DWORD>(hr));
  return std::filesystem::path(folder.get()) /
         std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

}  // namespace kfw
