#include <windows.h>

#include "shell/env_names.h"
#include "shell/text.h"

namespace kalvo_lib {
namespace {

struct EnvironmentBlock {
  wchar_t* block = nullptr;
  ~EnvironmentBlock() {
    if (block != nullptr) ::FreeEnvironmentStringsW(block);
  }
};

// Length of the block up to and including its closing empty entry.
std::size_t block_length(const wchar_t* block) {
  const wchar_t* p = block;
  while (*p != L'\0') p += std::wcslen(p) + 1;
  return static_cast<std::size_t>(p - block);
}

}  // namespace

Result<std::vector<std::string>> env_variable_names() {
  EnvironmentBlock env;
  env.block = ::GetEnvironmentStringsW();
  if (env.block == nullptr) {
    const Error cause = system_error("GetEnvironmentStringsW", ::GetLastError());
    return Error{"la lecture de l'environnement du processus a échoué : " + cause.message};
  }
  return environment_block_names(std::wstring_view(env.block, block_length(env.block)));
}

Status remove_environment_variables(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::wstring wide = utf16_lossy(name);
    if (!::SetEnvironmentVariableW(wide.c_str(), nullptr)) {
      const Error cause = system_error("SetEnvironmentVariableW", ::GetLastError());
      return Error{"le retrait de la variable d'environnement " + name +
                   " a échoué : " + cause.message};
    }
  }
  return success();
}

}  // namespace kalvo_lib
