#pragma once
// Conversions between the system's UTF-16 and the UTF-8 of logs and messages.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kbase {

// True when the text has no unpaired surrogate.
[[nodiscard]] bool is_valid_utf16(std::wstring_view text) noexcept;

// UTF-8 of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::wstring_view text);

// UTF-8 of a UTF-16 text, absent when it holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf8_strict(std::wstring_view text);

// UTF-16 of a UTF-8 text, absent when the bytes are not valid UTF-8.
[[nodiscard]] std::optional<std::wstring> utf16_strict(std::string_view text);

// UTF-16 of a UTF-8 text; invalid sequences become U+FFFD.
[[nodiscard]] std::wstring utf16_lossy(std::string_view text);

// The code point at i of valid UTF-8 text; i moves past it.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& i) noexcept;

// The Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_white_space(char32_t cp) noexcept;

// Valid UTF-8 text without the white space at its end, or at both ends.
[[nodiscard]] std::string_view trim_white_space_end(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// The parts in order, with the separator between each two.
[[nodiscard]] std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace kbase
