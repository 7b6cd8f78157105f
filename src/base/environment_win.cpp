#include <windows.h>

#include <cwchar>

#include "base/environment.h"
#include "base/win_handle.h"

namespace kbase {
namespace {

struct EnvironmentStringsTraits {
  using value_type = wchar_t*;
  static wchar_t* empty() noexcept { return nullptr; }
  static bool valid(wchar_t* p) noexcept { return p != nullptr; }
  static void close(wchar_t* p) noexcept { ::FreeEnvironmentStringsW(p); }
};

}  // namespace

Result<std::wstring> process_environment_block() {
  const UniqueResource<EnvironmentStringsTraits> block(::GetEnvironmentStringsW());
  if (!block) return system_error("GetEnvironmentStringsW", ::GetLastError());
  const wchar_t* p = block.get();
  while (*p != L'\0') p += std::wcslen(p) + 1;
  return std::wstring(block.get(), static_cast<std::size_t>(p - block.get()) + 1);
}

}  // namespace kbase
