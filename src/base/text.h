#pragma once
// Conversions between the system's UTF-16 and the UTF-8 of logs and messages.

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kbase
