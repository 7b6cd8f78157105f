// The system services behind the link and dialog plugins: the default handler of a link,
// and the file-open dialog.

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "base/text.h"
#include "framework/plugins.h"

namespace kfw {
namespace {

// Releases a COM interface pointer.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
};

// Frees a string the shell allocated.
struct CoString {
  PWSTR p = nullptr;
  ~CoString() { ::CoTaskMemFree(p); }
};

kbase::Error com_error(const char* call, HRESULT hr) {
  return kbase::system_error(call, static_cast<DWORD>(hr));
}

kbase::Result<std::string> item_path(IShellItem* item) {
  CoString path;
  const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path.p);
  if (FAILED(hr)) return com_error("IShellItem::GetDisplayName", hr);
  return kbase::utf8_lossy(path.p);
}

kbase::Result<std::vector<std::string>> show_open_dialog(const OpenDialogRequest& request) {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&dialog.p));
  if (FAILED(hr)) return com_error("CoCreateInstance(FileOpenDialog)", hr);

  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  options |= request.directory ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (request.multiple) options |= FOS_ALLOWMULTISELECT;
  dialog.p->SetOptions(options);
  if (request.title) dialog.p->SetTitle(kbase::utf16_lossy(*request.title).c_str());

  // The filter texts must outlive SetFileTypes.
  std::vector<std::wstring> names, patterns;
  for (const FileFilter& f : request.filters) {
    std::wstring pattern;
    for (const std::string& e : f.extensions) {
      if (!pattern.empty()) pattern += L';';
      pattern += L"*." + kbase::utf16_lossy(e);
    }
    names.push_back(kbase::utf16_lossy(f.name));
    patterns.push_back(pattern.empty() ? L"*.*" : pattern);
  }
  std::vector<COMDLG_FILTERSPEC> types;
  for (std::size_t i = 0; i < names.size(); ++i)
    types.push_back(COMDLG_FILTERSPEC{names[i].c_str(), patterns[i].c_str()});
  if (!types.empty() && !request.directory)
    dialog.p->SetFileTypes(static_cast<UINT>(types.size()), types.data());

  if (request.default_path) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(kbase::utf16_lossy(*request.default_path).c_str(),
                                                nullptr, IID_PPV_ARGS(&folder.p))))
      dialog.p->SetFolder(folder.p);
  }

  hr = dialog.p->Show(request.owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::vector<std::string>{};
  if (FAILED(hr)) return com_error("IFileOpenDialog::Show", hr);

  ComPtr<IShellItemArray> items;
  hr = dialog.p->GetResults(&items.p);
  if (FAILED(hr)) return com_error("IFileOpenDialog::GetResults", hr);
  DWORD count = 0;
  items.p->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items.p->GetItemAt(i, &item.p))) continue;
    auto path = item_path(item.p);
    if (!path.ok()) return path.error();
    paths.push_back(std::move(path).value());
  }
  return paths;
}

}  // namespace

LinkOpener system_link_opener() {
  return [](const std::string& link) -> kbase::Status {
    const std::wstring target = kbase::utf16_lossy(link);
    const auto code = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32.
    if (code <= 32) return kbase::system_error("ShellExecuteW", static_cast<DWORD>(code));
    return kbase::success();
  };
}

FileOpenDialog native_file_open_dialog() {
  return [](const OpenDialogRequest& request) -> kbase::Result<std::vector<std::string>> {
    // The dialog needs a single-threaded apartment on the calling thread.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto result = show_open_dialog(request);
    if (SUCCEEDED(init)) ::CoUninitialize();
    return result;
  };
}

}  // namespace kfw
