/*
 * Reads the live process environment and deletes variables from it through Win32, prefixing each
 * failure with the step that failed.
 */
#include <windows.h>

#include "shell/env_names.h"
#include "base/environment.h"
#include "base/text.h"

namespace kalvo_lib::shell {
kbase::Result<std::vector<std::string>> env_variable_names() {
  kbase::Result<std::wstring> block = kbase::process_environment_block();
  if (!block)
    return kbase::Error{"la lecture de l'environnement du processus a échoué : " + block.message()};
  return environment_block_names(block.value());
}

kbase::Status remove_environment_variables(const std::vector<std::string>& names) {
  // Stops at the first failure: names before it are already gone, those after it are not
  // attempted.
  for (const std::string& name : names) {
    const std::wstring wide = kbase::utf16_lossy(name);
    // A null value deletes the variable; an empty string would leave it defined.
    if (!::SetEnvironmentVariableW(wide.c_str(), nullptr)) {
      const kbase::Error cause = kbase::system_error("SetEnvironmentVariableW", ::GetLastError());
      // clang-format off
      return kbase::Error{"le retrait de la variable d'environnement " + name + " a échoué : " + cause.message};
      // clang-format on
    }
  }
  return kbase::success();
}

}  // namespace kalvo_lib::shell
