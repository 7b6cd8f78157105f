#include "dpapi_child.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kalvo_test {
namespace {

constexpr DWORD PIPE_BUFFER = 64 * 1024;
constexpr DWORD LATE_PIPE_BUFFER = 4 * 1024;
constexpr DWORD LATE_PAUSE_MS = 300;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed, error " +
                           std::to_string(::GetLastError()));
}

// An anonymous pipe; the child's end is inheritable, ours is not.
void make_pipe(Handle& read, Handle& write, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, PIPE_BUFFER)) fail("CreatePipe");
  read = Handle(r);
  write = Handle(w);
  ::SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
}

// A named pipe with a small buffer whose child end is opened for overlapped I/O, as an
// asynchronous parent would hand it over. Our end stays synchronous.
void make_late_pipe(Handle& ours, Handle& childs, bool child_reads) {
  static std::atomic<int> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\kalvo-dpapi-test-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(serial++);
  HANDLE server = ::CreateNamedPipeW(
      name.c_str(),
      (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, LATE_PIPE_BUFFER, LATE_PIPE_BUFFER, 0,
      nullptr);
  if (server == INVALID_HANDLE_VALUE) fail("CreateNamedPipeW");
  ours = Handle(server);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE client = ::CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &sa,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (client == INVALID_HANDLE_VALUE) fail("CreateFileW(pipe)");
  childs = Handle(client);
}

std::thread drain(HANDLE h, std::string& into, DWORD pause_ms) {
  return std::thread([h, &into, pause_ms] {
    if (pause_ms) ::Sleep(pause_ms);
    std::vector<char> chunk(256 * 1024);
    DWORD got = 0;
    while (::ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got) {
      into.append(chunk.data(), got);
    }
  });
}

std::thread feed(Handle& h, const std::string& bytes, std::uint64_t& written, DWORD pause_ms) {
  return std::thread([&h, &bytes, &written, pause_ms] {
    if (pause_ms) ::Sleep(pause_ms);
    size_t done = 0;
    while (done < bytes.size()) {
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 64 * 1024));
      DWORD wrote = 0;
      if (!::WriteFile(h.get(), bytes.data() + done, ask, &wrote, nullptr) || wrote == 0) break;
      done += wrote;
    }
    written = done;
    h.reset();  // the end of input
  });
}

}  // namespace

std::filesystem::path dpapi_exe() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::filesystem::path(std::wstring(buf, n)).parent_path() / L"kalvo-dpapi.exe";
}

DpapiResult run_dpapi(const DpapiRun& run) {
  DpapiResult result;
  Handle in_ours, in_child, out_ours, out_child, err_ours, err_child;

  switch (run.input_kind) {
    case InputKind::Pipe:
      make_pipe(in_child, in_ours, true);
      break;
    case InputKind::LatePipe:
      make_late_pipe(in_ours, in_child, true);
      break;
    case InputKind::File:
    case InputKind::WriteOnlyFile: {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      const DWORD access = run.input_kind == InputKind::File ? GENERIC_READ : GENERIC_WRITE;
      in_child =
          Handle(::CreateFileW(run.input_file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &sa, OPEN_EXISTING, 0, nullptr));
      if (!in_child.get()) fail("CreateFileW(input)");
      break;
    }
    case InputKind::None:
      break;
  }
  switch (run.output_kind) {
    case OutputKind::Pipe:
      make_pipe(out_ours, out_child, false);
      break;
    case OutputKind::LatePipe:
      make_late_pipe(out_ours, out_child, false);
      break;
    case OutputKind::ReaderClosed:
      make_pipe(out_ours, out_child, false);
      out_ours.reset();
      break;
    case OutputKind::None:
      break;
  }
  HANDLE console = run.stderr_console;
  if (console == nullptr && run.stderr_handle) make_pipe(err_ours, err_child, false);

  // The child inherits exactly the handles it is given, nothing else of ours.
  std::vector<HANDLE> inherit;
  for (HANDLE h : {in_child.get(), out_child.get(), err_child.get(), console}) {
    if (h) inherit.push_back(h);
  }
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
    fail("InitializeProcThreadAttributeList");
  if (!inherit.empty() &&
      !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
    fail("UpdateProcThreadAttribute");
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  auto or_none = [](const Handle& h) { return h.get() ? h.get() : INVALID_HANDLE_VALUE; };
  si.StartupInfo.hStdInput = or_none(in_child);
  si.StartupInfo.hStdOutput = or_none(out_child);
  si.StartupInfo.hStdError = console ? console : or_none(err_child);
  si.lpAttributeList = attrs;

  const std::wstring exe = dpapi_exe().wstring();
  std::wstring line = run.command_line;  // CreateProcessW may write into it
  PROCESS_INFORMATION pi{};
  const BOOL started =
      ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE,
                       (console ? 0 : CREATE_NO_WINDOW) | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       nullptr, &si.StartupInfo, &pi);
  ::DeleteProcThreadAttributeList(attrs);
  if (!started) fail("CreateProcessW");
  Handle process(pi.hProcess), thread(pi.hThread);

  // Our copies of the child's ends go, so that end of input and end of output show.
  const bool file_input =
      run.input_kind == InputKind::File || run.input_kind == InputKind::WriteOnlyFile;
  if (!file_input) in_child.reset();
  out_child.reset();
  err_child.reset();

  std::vector<std::thread> pumps;
  if (in_ours.get()) {
    pumps.push_back(feed(in_ours, run.input, result.input_written,
                         run.input_kind == InputKind::LatePipe ? LATE_PAUSE_MS : 0));
  }
  if (out_ours.get()) {
    pumps.push_back(drain(out_ours.get(), result.out,
                          run.output_kind == OutputKind::LatePipe ? LATE_PAUSE_MS : 0));
  }
  if (err_ours.get()) pumps.push_back(drain(err_ours.get(), result.err, 0));

  if (::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 99);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  ::GetExitCodeProcess(process.get(), &result.exit_code);
  // A writer still blocked on a full pipe fails as soon as the child's end is gone.
  for (std::thread& t : pumps) t.join();

  if (file_input) {
    LARGE_INTEGER zero{}, pos{};
    if (::SetFilePointerEx(in_child.get(), zero, &pos, FILE_CURRENT)) {
      result.input_position = pos.QuadPart;
    }
  }
  return result;
}

}  // namespace kalvo_test
