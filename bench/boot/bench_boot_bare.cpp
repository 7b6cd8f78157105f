// The baseline of the boot: the system work of kalvo.exe in its order, with raw Win32
// calls and nothing of the framework. The 8 MiB thread, the splash window shown (black)
// and the main window hidden, each given an icon made from pixels; then the launch: random bytes, the known folders, the
// account's SID, the access rights of the profile and of the install folder as the audit
// reads them, the environment snapshot, the registry values, the launch log's lines, the
// server process with the same handles and the same environment, its error output file
// and drain thread; once it listens, the probe's work (the server's liveness, the token's
// digest, one boot-instance exchange, its two log lines). Writes "<spawned> <listening>
// <answered> <before the main window> <splash shown>" (ms since process start) into
// <work>\times.txt.
//   bench_boot_bare.exe <install folder> <work folder>
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bare_window.h"
#include "since_start.h"

namespace {

double splash_shown = -1;

// The same moment as kalvo's figure: the first size event of the splash window once it
// is visible, i.e. its shown (maximized) size.
LRESULT CALLBACK window_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE && splash_shown < 0 && ::IsWindowVisible(h))
    splash_shown = ms_since_process_start();
  return ::DefWindowProcW(h, m, w, l);
}

HWND make_window(const wchar_t* title, int width, int height) {
  return ::CreateWindowExW(0, L"bench-boot-bare", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, width, height, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

unsigned __stdcall empty_body(void*) { return 0; }

// kalvo's start before its start-up hook: the 8 MiB thread, then the splash window.
HWND start_windows(HINSTANCE inst) {
  const uintptr_t t = ::_beginthreadex(nullptr, 8u * 1024u * 1024u, empty_body, nullptr,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ::WaitForSingleObject(reinterpret_cast<HANDLE>(t), INFINITE);
  ::CloseHandle(reinterpret_cast<HANDLE>(t));
  // Black as kalvo's windows are: showing the splash window paints all of it.
  register_bare_class(inst, window_proc, L"bench-boot-bare",
                      static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  HWND splash = make_window(L"splash", 800, 600);
  ::ShowWindow(splash, SW_SHOWMAXIMIZED);
  return splash;
}

// The window phase's icon on one window, as kalvo converts its logo for each: a 256-pixel
// colour bitmap with a mask made into an icon, set as the small and the big icon.
void set_window_icon(HWND window) {
  constexpr int size = 256;
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = size;
  bi.bV5Height = -size;
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  bi.bV5RedMask = 0x00FF0000;
  bi.bV5GreenMask = 0x0000FF00;
  bi.bV5BlueMask = 0x000000FF;
  bi.bV5AlphaMask = 0xFF000000;
  HDC dc = ::GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP colour =
      ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, dc);
  std::fill_n(static_cast<std::uint32_t*>(bits), size * size, 0xFF2060C0u);
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(colour);
  ::DeleteObject(mask);
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::wstring known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  std::wstring out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw))) out = raw;
  ::CoTaskMemFree(raw);
  return out;
}

void account_sid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(8) std::array<unsigned char, 256> user{};
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, user.data(), 256, &needed);
  ::CloseHandle(token);
}

// The audit's two reads of one path: its access list, then its owner.
void read_rights(const std::wstring& path) {
  for (SECURITY_INFORMATION what : {DACL_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, &owner, nullptr, &dacl, nullptr,
                            &sd);
    ::LocalFree(sd);
  }
}

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The install folder: itself, its entries, then the files it may hold.
void audit_install_folder(const std::wstring& root) {
  std::vector<std::wstring> audited{root};
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileExW((root + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") audited.push_back(root + L"\\" + name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  for (const wchar_t* file : {L"\\node\\node.exe", L"\\python\\python.exe", L"\\server\\server.js",
                              L"\\tesseract\\tesseract.exe"})
    if (exists(root + file)) audited.push_back(root + file);
  for (const std::wstring& path : audited) read_rights(path);
}

// An inherited folder as the environment rules test it: it exists and its rights are read.
void audit_folder(const std::wstring& path) {
  if (exists(path)) read_rights(path);
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// The environment snapshot and the registry values that the server's environment is
// built from, the inherited TEMP and the PATH pieces outside the Windows folder tested as
// the rules test them. Gives the number of notes kalvo logs: the withheld names, and one
// per network variable found at the machine level or inherited.
int environment_inputs(const std::wstring& windows) {
  std::wstring temp, path;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry = lower(p);
    if (entry.starts_with(L"temp=")) temp = p + 5;
    if (entry.starts_with(L"path=")) path = p + 5;
  }
  ::FreeEnvironmentStringsW(block);

  static constexpr std::array<const wchar_t*, 6> current_version = {
      L"ProgramFilesDir", L"ProgramFilesDir (x86)", L"ProgramW6432Dir",
      L"CommonFilesDir",  L"CommonFilesDir (x86)",  L"CommonW6432Dir"};
  static constexpr std::array<const wchar_t*, 11> network = {
      L"HTTPS_PROXY",        L"HTTP_PROXY",         L"ALL_PROXY",           L"NO_PROXY",
      L"NODE_USE_ENV_PROXY", L"NODE_USE_SYSTEM_CA", L"NODE_EXTRA_CA_CERTS", L"SSL_CERT_FILE",
      L"SSL_CERT_DIR",       L"REQUESTS_CA_BUNDLE", L"CURL_CA_BUNDLE"};
  const auto read = [](const wchar_t* key, const wchar_t* name) {
    std::array<wchar_t, 2048> value{};
    DWORD size = sizeof value;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, key, name,
                          RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                          value.data(), &size) == ERROR_SUCCESS;
  };
  for (const wchar_t* name : current_version)
    read(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name);
  exists(windows.substr(0, 2) + L"\\ProgramData");
  audit_folder(temp);
  const std::wstring base = lower(windows);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring piece = path.substr(start, end - start);
    start = end + 1;
    const std::wstring key = lower(piece);
    if (piece.empty() || key == base || key == base + L"\\system32" ||
        key == base + L"\\system32\\wbem" || key == base + L"\\system32\\windowspowershell\\v1.0")
      continue;
    audit_folder(piece);
  }
  int notes = 1;
  for (const wchar_t* name : network) {
    if (read(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", name) ||
        ::GetEnvironmentVariableW(name, nullptr, 0) > 0)
      ++notes;
  }
  return notes;
}

// The names of the server's environment with this process's values (kalvo's come from
// its rules), then the server's own variables.
std::wstring server_environment(const std::wstring& root, const std::wstring& data,
                                const std::string& token) {
  static constexpr std::wstring_view copied =
      L"SystemRoot windir SystemDrive ComSpec PATHEXT USERPROFILE APPDATA LOCALAPPDATA HOMEDRIVE "
      L"HOMEPATH ProgramFiles ProgramFiles(x86) ProgramW6432 CommonProgramFiles "
      L"CommonProgramFiles(x86) CommonProgramW6432 ProgramData ALLUSERSPROFILE TEMP TMP PATH "
      L"USERNAME USERDOMAIN COMPUTERNAME OS NUMBER_OF_PROCESSORS PROCESSOR_ARCHITECTURE "
      L"PROCESSOR_IDENTIFIER PROCESSOR_LEVEL PROCESSOR_REVISION";
  std::wstring env;
  const auto add = [&env](const std::wstring& name, const std::wstring& value) {
    env += name + L'=' + value + L'\0';
  };
  for (std::size_t start = 0; start < copied.size();) {
    const std::size_t end = std::min(copied.find(L' ', start), copied.size());
    const std::wstring name(copied.substr(start, end - start));
    start = end + 1;
    std::array<wchar_t, 4096> value{};
    if (::GetEnvironmentVariableW(name.c_str(), value.data(), 4096) > 0) add(name, value.data());
  }
  add(L"PORT", L"3000");
  add(L"HOSTNAME", L"127.0.0.1");
  add(L"NODE_ENV", L"production");
  add(L"KALVO_DESKTOP", L"1");
  add(L"USE_PYTHON_BACKEND", L"1");
  add(L"KALVO_RESOURCE_DIR", root);
  add(L"KALVO_USER_DATA_DIR", data);
  add(L"KALVO_PYTHON_BIN", root + L"\\python\\python.exe");
  add(L"KALVO_TESSERACT_BIN", root + L"\\tesseract\\tesseract.exe");
  add(L"KALVO_TESSDATA_DIR", root + L"\\tesseract\\tessdata");
  add(L"KALVO_API_TOKEN", std::wstring(token.begin(), token.end()));
  add(L"KALVO_VEILLE_PARENT", L"1");
  return env + L'\0';
}

void append_line(const std::wstring& log, const std::string& line) {
  HANDLE h = ::CreateFileW(log.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(h);
}

struct Server {
  PROCESS_INFORMATION pi{};
  HANDLE stdin_write = nullptr;
  HANDLE error_read = nullptr;
};

// Standard input and error output on pipes, standard output on the null device, exactly
// these three inherited.
bool spawn_server(const std::wstring& root, std::wstring env, Server& server) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in_read, err_write;
  ::CreatePipe(&in_read, &server.stdin_write, &sa, 0);
  ::CreatePipe(&server.error_read, &err_write, &sa, 0);
  ::SetHandleInformation(server.stdin_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(server.error_read, HANDLE_FLAG_INHERIT, 0);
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
  const std::wstring program = root + L"\\node\\node.exe";
  std::wstring cmd = L"\"" + program + L"\" " + root + L"\\server\\server.js";
  const std::wstring cwd = root + L"\\server";
  const bool started =
      ::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                       env.data(), cwd.c_str(), &si.StartupInfo, &server.pi);
  ::DeleteProcThreadAttributeList(attrs);
  ::CloseHandle(in_read);
  ::CloseHandle(err_write);
  ::CloseHandle(nul);
  return started;
}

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

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 3) return 2;
  const std::wstring root = argv[1], work = argv[2];
  HWND splash = start_windows(inst);

  // The start-up hook: the hidden main window, the icon of both windows, then the launch.
  const double before = ms_since_process_start();
  HWND main = make_window(L"main", 1400, 900);
  set_window_icon(main);
  set_window_icon(splash);
  std::array<unsigned char, 32> random{};
  ::BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  const std::string token = hex(random.data(), random.size());
  const std::wstring profile = known_folder(FOLDERID_Profile);
  known_folder(FOLDERID_RoamingAppData);
  known_folder(FOLDERID_LocalAppData);
  const std::wstring data = work + L"\\data", log = data + L"\\backend-spawn.log";
  ::CreateDirectoryW(data.c_str(), nullptr);
  exists(root + L"\\server\\server.js");
  append_line(log, "[spawn] resource_dir\n");
  account_sid();
  read_rights(profile);
  audit_install_folder(root);
  exists(root + L"\\node\\node.exe");
  std::array<wchar_t, 260> windows{};
  ::GetSystemWindowsDirectoryW(windows.data(), 260);
  for (int notes = environment_inputs(windows.data()); notes > 0; --notes)
    append_line(log, "[spawn] environnement : note\n");

  Server server;
  if (!spawn_server(root, server_environment(root, data, token), server)) return 1;
  append_line(log, "[spawn] node lance pid=" + std::to_string(server.pi.dwProcessId) + "\n");
  // The server's error output goes to its file until the pipe ends.
  HANDLE err_file = ::CreateFileW((data + L"\\node-demarrage.log").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::thread pump([pipe = server.error_read, err_file] {
    char chunk[4096];
    DWORD got = 0, written = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
      ::WriteFile(err_file, chunk, got, &written, nullptr);
    ::CloseHandle(err_file);
    ::CloseHandle(pipe);
  });
  const double spawned = ms_since_process_start();

  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s;
  while (!connect_3000(s)) ::Sleep(1);
  ::closesocket(s);
  const double listening = ms_since_process_start();
  ::WaitForSingleObject(server.pi.hProcess, 0);
  std::array<unsigned char, 32> digest{};
  ::BCryptHash(reinterpret_cast<BCRYPT_ALG_HANDLE>(0x41),  // the SHA-256 pseudo-handle
               nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(token.data())),
               static_cast<ULONG>(token.size()), digest.data(), 32);
  const char request[] =
      "GET /api/boot-instance HTTP/1.0\r\nHost: 127.0.0.1:3000\r\nConnection: close\r\n\r\n";
  double answered = -1;
  if (connect_3000(s)) {
    ::send(s, request, sizeof request - 1, 0);
    char b[4096];
    while (::recv(s, b, sizeof b, 0) > 0) {
    }
    ::closesocket(s);
    append_line(log, "[boot] cookie de lancement pose\n");
    append_line(log, "[boot] navigation vers http://127.0.0.1:3000/\n");
    answered = ms_since_process_start();
  }
  if (FILE* f = _wfopen((work + L"\\times.txt").c_str(), L"w")) {
    std::fprintf(f, "%.3f %.3f %.3f %.3f %.3f\n", spawned, listening, answered, before,
                 splash_shown);
    std::fclose(f);
  }
  ::CloseHandle(server.stdin_write);  // the server ends with its standard input
  ::WaitForSingleObject(server.pi.hProcess, 10000);
  pump.join();
  return 0;
}
