#pragma once
// ASCII-only text rules: letters compare and change case only in the ASCII range, and only
// spaces and tabs count as blanks. Everything else stays as it is, byte for byte or unit
// for unit, so these rules never depend on a locale.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace kbase::ascii {

// One unit of text; a whole text goes to the overloads on string views below.
template <typename Char>
concept Unit = std::same_as<Char, char> || std::same_as<Char, wchar_t>;

template <Unit Char>
[[nodiscard]] constexpr Char lower(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + 32) : c;
}

template <Unit Char>
[[nodiscard]] constexpr Char upper(Char c) {
  return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - 32) : c;
}

template <typename Char>
[[nodiscard]] std::basic_string<Char> lower(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) c = lower(c);
  return out;
}
[[nodiscard]] inline std::string lower(std::string_view text) { return lower<char>(text); }

template <typename Char>
[[nodiscard]] std::basic_string<Char> upper(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) c = upper(c);
  return out;
}
[[nodiscard]] inline std::string upper(std::string_view text) { return upper<char>(text); }
[[nodiscard]] inline std::wstring upper(std::wstring_view text) { return upper<wchar_t>(text); }

template <typename Char>
[[nodiscard]] constexpr bool iequals(std::basic_string_view<Char> a,
                                     std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
[[nodiscard]] constexpr bool iequals(std::string_view a, std::string_view b) {
  return iequals<char>(a, b);
}
[[nodiscard]] constexpr bool iequals(std::wstring_view a, std::wstring_view b) {
  return iequals<wchar_t>(a, b);
}

[[nodiscard]] constexpr bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}
[[nodiscard]] constexpr bool istarts_with(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// Without leading and trailing spaces and tabs.
[[nodiscard]] constexpr std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace kbase::ascii
