// Win32 side of starting a child program.
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/process_start.h"
#include "base/text.h"
#include "base/wipe.h"

namespace kalvo_lib::launcher {

std::string describe_system_error(DWORD code) {
  wchar_t* raw = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  kbase::UniqueLocal<wchar_t> owned(raw);
  std::wstring text = n ? std::wstring(raw, n) : std::wstring();
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  std::string out = kbase::utf8_lossy(text);
  if (!out.empty()) out += ' ';
  out += "(code " + std::to_string(code) + ")";
  return out;
}

kbase::UniqueHandle open_null_device() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return kbase::UniqueHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                                           0, nullptr));
}

kbase::Result<StartedProcess> start_with_null_streams(const ProcessCommand& command) {
  kbase::UniqueHandle null_in = open_null_device();
  kbase::UniqueHandle null_out = open_null_device();
  if (!null_in || !null_out) return kbase::Error{describe_system_error(::GetLastError())};
  // Only the two null-device handles are inherited, whatever else this process holds.
  const HANDLE inherit[2] = {null_in.get(), null_out.get()};
  return start_process(command, {null_in.get(), null_out.get(), null_out.get()}, inherit);
}

kbase::Result<StartedProcess> start_process(const ProcessCommand& command,
                                            const ChildStdHandles& std_handles,
                                            std::span<const HANDLE> inherit) {
  SIZE_T attr_size = 0;
  (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
    return kbase::Error{describe_system_error(::GetLastError())};
  }
  struct AttrListOwner {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttrListOwner() { ::DeleteProcThreadAttributeList(list); }
  } attr_owner{attrs};
  // The call takes a non-const pointer but only reads the list.
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   const_cast<HANDLE*>(inherit.data()),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return kbase::Error{describe_system_error(::GetLastError())};
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = std_handles.input;
  si.StartupInfo.hStdOutput = std_handles.output;
  si.StartupInfo.hStdError = std_handles.error;
  si.lpAttributeList = attrs;

  // The program path is quoted so that spaces in it never split it; a Windows file name
  // cannot hold a quote. lpApplicationName pins the program: it is never searched for.
  std::wstring cmdline = L"\"" + command.program.native() + L"\"";
  if (!command.arguments.empty()) cmdline += L" " + command.arguments;

  DWORD flags = command.creation_flags | EXTENDED_STARTUPINFO_PRESENT;
  std::wstring block;
  if (command.environment) {
    block = environment_block(*command.environment);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  PROCESS_INFORMATION pi{};
  const BOOL created =
      ::CreateProcessW(command.program.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags,
                       command.environment ? block.data() : nullptr,
                       command.working_folder ? command.working_folder->c_str() : nullptr,
                       &si.StartupInfo, &pi);
  const DWORD error = ::GetLastError();
  // The block may hold a secret (the server's token): the child has its own copy now.
  kbase::wipe(block);
  if (!created) return kbase::Error{describe_system_error(error)};
  return StartedProcess{kbase::UniqueHandle(pi.hProcess), kbase::UniqueHandle(pi.hThread),
                        pi.dwProcessId};
}

}  // namespace kalvo_lib::launcher
