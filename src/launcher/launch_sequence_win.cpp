// Win32 side of the launch: the random source, the token's account, the listing of the
// install folder, the Windows folder, the inherited environment and the server process.
#include <windows.h>
#include <bcrypt.h>

#include <array>

#include "base/environment.h"
#include "base/text.h"
#include "base/windows_folder.h"
#include "launcher/access_audit.h"
#include "launcher/launch_sequence_detail.h"
#include "launcher/process_start.h"

// Declared by hand with C linkage, because the linker looks for the undecorated name. It answers
// with a BOOLEAN where BCryptGenRandom gives an NTSTATUS, hence the two different success tests
// below.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace kalvo_lib::launcher {
namespace {

// A pipe whose child end is inheritable and whose parent end is not.
bool make_pipe(kbase::UniqueHandle& read_end, kbase::UniqueHandle& write_end, bool child_reads) {
  // CreatePipe applies one set of attributes to both ends, so both start inheritable and the
  // parent's end has to lose the flag afterwards.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!::CreatePipe(read_end.put(), write_end.put(), &sa, 0)) return false;
  // For standard input the child reads, so the write end is ours; for error output it is the other
  // way round. A child holding a copy of its own input's write end would never see that input end.
  HANDLE ours = child_reads ? write_end.get() : read_end.get();
  return ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

RandomSource system_random_source() {
  RandomSource source;
  source.preferred = [](std::span<std::uint8_t> bytes) {
    // The null algorithm handle is what the system-preferred flag requires.
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  };
  source.fallback = [](std::span<std::uint8_t> bytes) {
    return ::SystemFunction036(bytes.data(), static_cast<ULONG>(bytes.size())) != FALSE;
  };
  return source;
}

namespace detail {

std::optional<std::string> current_user_sid() {
  kbase::UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
  // Aligned because the buffer starts with a TOKEN_USER, which holds a pointer. The SID it points
  // to lies in the same buffer, so it is turned into text before the buffer goes.
  alignas(8) std::array<unsigned char, 256> buffer{};
  DWORD needed = 0;
  const BOOL read = ::GetTokenInformation(token.get(), TokenUser, buffer.data(), 256, &needed);
  token.reset();  // closed whatever the outcome
  if (!read) return std::nullopt;
  return sid_to_string(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

kbase::Result<std::vector<std::filesystem::path>> list_entries(
    const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  WIN32_FIND_DATAW data;
  const std::wstring pattern = (folder / L"*").native();
  kbase::UniqueFindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                  FindExSearchNameMatch, nullptr, 0));
  // An unreadable folder is an error, never an empty list, so it cannot pass for a folder without
  // entries.
  if (!find) return kbase::Error{"dossier illisible : " + describe_system_error(::GetLastError())};
  for (;;) {
    const std::wstring_view name = data.cFileName;
    // "." and ".." would bring in the folder itself again and its parent.
    if (name != L"." && name != L"..") entries.push_back(folder / std::wstring(name));
    if (!::FindNextFileW(find.get(), &data)) {
      // A false return means either the end of the listing or a failure; only the error code tells
      // them apart. On a failure the entries gathered so far are dropped, so no partial list
      // reaches the caller.
      const DWORD error = ::GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return kbase::Error{"entrée illisible : " + describe_system_error(error)};
    }
  }
  return entries;
}

std::optional<std::string> system_windows_dir() {
  const std::optional<std::filesystem::path> folder = kbase::windows_dir();
  if (!folder) return std::nullopt;
  return kbase::utf8_strict(folder->native());
}

std::vector<EnvPair> inherited_environment() {
  std::vector<EnvPair> pairs;
  kbase::Result<std::wstring> block = kbase::process_environment_block();
  // An unreadable environment gives the same empty list as one without variables.
  if (!block.ok()) return pairs;
  for (std::wstring_view entry : kbase::environment_entries(block.value())) {
    if (entry.size() < 2) continue;
    const std::wstring_view name = kbase::environment_entry_name(entry);
    if (name.empty()) continue;
    // The value starts after the name and its "=": in "TEMP=C:\T" the name has 4 units and the
    // value begins at index 5.
    if (auto pair = keep_unicode_pair(name, entry.substr(name.size() + 1)))
      pairs.push_back(std::move(*pair));
  }
  return pairs;
}

bool exists(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error_code overload a failed query does not throw; it answers false.
  return std::filesystem::exists(path, ec);
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

kbase::Result<SpawnedServer> spawn_server(const ProcessCommand& command) {
  kbase::UniqueHandle in_read, in_write, err_read, err_write;
  // The first pipe that fails stops the test, so the error code read next belongs to it.
  if (!make_pipe(in_read, in_write, true) || !make_pipe(err_read, err_write, false))
    return kbase::Error{describe_system_error(::GetLastError())};
  kbase::UniqueHandle null_out = open_null_device();
  if (!null_out) return kbase::Error{describe_system_error(::GetLastError())};

  // Exactly the three standard handles reach the server, whatever else this process holds.
  const HANDLE inherit[3] = {in_read.get(), null_out.get(), err_write.get()};
  auto started = start_process(command, {in_read.get(), null_out.get(), err_write.get()}, inherit);
  if (!started.ok()) return started.error();

  SpawnedServer out;
  // Only the parent's ends and the process handles move out; the child's ends stay in the local
  // owners.
  out.pid = started->pid;
  out.child.process = std::move(started->process);
  out.child.main_thread = std::move(started->main_thread);
  out.child.stdin_pipe = std::move(in_write);
  out.error_pipe = std::move(err_read);
  // Our copies of the child's ends close here, so each pipe ends with the server.
  return out;
}

}  // namespace detail
}  // namespace kalvo_lib::launcher
