/*
 * Reads one string value under HKEY_LOCAL_MACHINE into a fixed buffer and returns it as UTF-8, or
 * nothing when any step fails. The two named readers only choose the subkey and go through the
 * same function.
 */
#include <windows.h>

#include <algorithm>
#include <array>

#include "launcher/machine_registry.h"
#include "base/text.h"

namespace kalvo_lib::launcher {
namespace {

constexpr DWORD MACHINE_STRING_BUFFER_BYTES = 4096;

}  // namespace

std::optional<std::string> read_machine_string(std::string_view subkey,
                                               std::string_view value_name) {
  auto wide_key = kbase::utf16_strict(subkey);
  auto wide_name = kbase::utf16_strict(value_name);
  if (!wide_key || !wide_name) return std::nullopt;

  std::array<wchar_t, MACHINE_STRING_BUFFER_BYTES / sizeof(wchar_t)> buffer{};
  DWORD size = MACHINE_STRING_BUFFER_BYTES;
  // RRF_NOEXPAND: a "%" reference must stay visible so that the path rules refuse it.
  const LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, wide_key->c_str(), wide_name->c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                        nullptr, buffer.data(), &size);
  // A value too long for the buffer also ends here, with ERROR_MORE_DATA, so a cut-off text is
  // never returned.
  if (status != ERROR_SUCCESS) return std::nullopt;

  const std::size_t units = std::min<std::size_t>(size / sizeof(wchar_t), buffer.size());
  const std::wstring_view stored(buffer.data(), units);
  // The size counts bytes, terminator included: "C:" gives 6 bytes, 3 units, cut to 2 at the null.
  // Without a null, find gives npos and min keeps every unit.
  return kbase::utf8_strict(stored.substr(0, std::min(units, stored.find(L'\0'))));
}

std::optional<std::string> read_machine_env(std::string_view name) {
  return read_machine_string(MACHINE_ENVIRONMENT_KEY, name);
}

std::optional<std::string> read_current_version(std::string_view value_name) {
  return read_machine_string(CURRENT_VERSION_KEY, value_name);
}

}  // namespace kalvo_lib::launcher
