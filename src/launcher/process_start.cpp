// The environment of a child's start: entries set in place and one block for the system.
#include "launcher/process_start.h"

#include "base/ascii.h"
#include "base/environment.h"
#include "base/wipe.h"

namespace kalvo_lib::launcher {
namespace {

// "NAME=value" in one allocation, so no partial copy of the value is left behind.
std::wstring entry_of(std::wstring_view name, std::wstring_view value) {
  std::wstring entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append(L"=").append(value);
  return entry;
}

}  // namespace

void ProcessCommand::set_variable(std::wstring_view name, std::wstring_view value) {
  if (!environment) environment.emplace();
  for (std::wstring& entry : *environment) {
    const std::wstring_view held = kbase::environment_entry_name(entry);
    if (!held.empty() && kbase::ascii::iequals(held, name)) {
      std::wstring updated = entry_of(held, value);  // the name keeps its first spelling
      kbase::wipe(entry);
      entry = std::move(updated);
      return;
    }
  }
  environment->push_back(entry_of(name, value));
}

void ProcessCommand::wipe_environment() noexcept {
  if (!environment) return;
  for (std::wstring& entry : *environment) kbase::wipe(entry);
}

std::wstring environment_block(const std::vector<std::wstring>& entries) {
  std::size_t size = entries.empty() ? 2 : 1;
  for (const std::wstring& entry : entries) size += entry.size() + 1;
  std::wstring block;
  block.reserve(size);
  for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace kalvo_lib::launcher
