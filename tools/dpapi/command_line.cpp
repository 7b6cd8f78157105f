#include "command_line.h"

namespace kalvo_lib::dpapi {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> args;
  if (line.empty()) return args;

  size_t i = 0;
  const size_t n = line.size();

  // Program name: quotes toggle, backslashes are plain characters.
  {
    std::wstring name;
    bool quoted = false;
    for (; i < n; ++i) {
      const wchar_t c = line[i];
      if (c == L'"') {
        quoted = !quoted;
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        name.push_back(c);
      }
    }
    args.push_back(std::move(name));
  }

  while (true) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;  // trailing blanks make no argument

    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        size_t run = 0;
        while (i < n && line[i] == L'\\') {
          ++run;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          arg.append(run / 2, L'\\');
          if (run % 2 == 1) {
            arg.push_back(L'"');
            ++i;
          }
          // An even run leaves the quote to be read as a quote below.
        } else {
          arg.append(run, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg.push_back(L'"');  // "" inside a quoted part: a literal quote, part stays open
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      if (!quoted && is_blank(c)) break;
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace kalvo_lib::dpapi
