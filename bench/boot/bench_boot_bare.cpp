// The baseline of the boot: creates the same server process with the same handles (stdin
// and stderr pipes, stdout on the null device, only those inherited, no window, a built
// environment), then, once it listens, makes the same connections as the probe (a bare
// connect, then one boot-instance exchange). Writes "<spawned> <listening> <answered>
// <before the process creation>" (ms since process start) into <work>\times.txt.
//   bench_boot_bare.exe <install folder> <work folder>
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "since_start.h"

namespace {

bool connect_3000(SOCKET& s) {
  s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(3000);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  ::closesocket(s);
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring root = argv[1], work = argv[2];
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in_read, in_write, err_read, err_write;
  ::CreatePipe(&in_read, &in_write, &sa, 0);
  ::CreatePipe(&err_read, &err_write, &sa, 0);
  ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  HANDLE inherit[3] = {in_read, nul, err_write};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf.data());
  ::InitializeProcThreadAttributeList(attrs, 1, 0, &size);
  ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                              nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in_read;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = err_write;
  si.lpAttributeList = attrs;
  // About the size of the server's real environment.
  std::wstring env;
  for (int i = 0; i < 40; ++i)
    env += L"VARIABLE_" + std::to_wstring(i) + L"=C:\\users\\root\\AppData\\Local" + L'\0';
  env += L"KALVO_API_TOKEN=" + std::wstring(64, L'a') + L'\0';
  env += L'\0';
  const std::wstring program = root + L"\\node\\node.exe";
  std::wstring cmd = L"\"" + program + L"\" " + root + L"\\server\\server.js";
  const std::wstring cwd = root + L"\\server";
  PROCESS_INFORMATION pi{};
  const double before = ms_since_process_start();
  if (!::CreateProcessW(
          program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, env.data(),
          cwd.c_str(), &si.StartupInfo, &pi))
    return 1;
  const double spawned = ms_since_process_start();
  ::CloseHandle(in_read);
  ::CloseHandle(err_write);
  ::CloseHandle(nul);

  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s;
  while (!connect_3000(s)) ::Sleep(1);
  ::closesocket(s);
  const double listening = ms_since_process_start();
  const char request[] =
      "GET /api/boot-instance HTTP/1.0\r\nHost: 127.0.0.1:3000\r\nConnection: close\r\n\r\n";
  double answered = -1;
  if (connect_3000(s)) {
    ::send(s, request, sizeof request - 1, 0);
    char b[4096];
    while (::recv(s, b, sizeof b, 0) > 0) {
    }
    ::closesocket(s);
    answered = ms_since_process_start();
  }
  if (FILE* f = _wfopen((work + L"\\times.txt").c_str(), L"w")) {
    std::fprintf(f, "%.3f %.3f %.3f %.3f\n", spawned, listening, answered, before);
    std::fclose(f);
  }
  ::CloseHandle(in_write);  // the server ends with its standard input
  ::WaitForSingleObject(pi.hProcess, 10000);
  return 0;
}
