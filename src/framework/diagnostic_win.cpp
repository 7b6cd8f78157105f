#include <windows.h>

#include "framework/diagnostic.h"
#include "base/text.h"

namespace kfw {

void log_warning(std::string_view message) {
  const std::wstring text = L"[kfw] warning: " + kbase::utf16_lossy(message) + L"\n";
  ::OutputDebugStringW(text.c_str());
}

}  // namespace kfw
