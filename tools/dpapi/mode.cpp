#include "mode.h"

namespace kalvo_lib::dpapi {

std::optional<DpapiMode> decide_mode(const std::vector<std::wstring>& args) {
  // The program name is skipped unread; arguments past the third are never looked at.
  if (args.size() != 2) return std::nullopt;
  // An exact comparison also refuses a word that is not valid UTF-16 (a lone surrogate
  // can never match either word).
  const std::wstring& word = args[1];
  if (word == L"protect") return DpapiMode::Protect;
  if (word == L"unprotect") return DpapiMode::Unprotect;
  return std::nullopt;
}

}  // namespace kalvo_lib::dpapi
