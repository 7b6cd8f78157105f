#pragma once
// Exit statuses and the French lines that the tool writes to standard error (UTF-8).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo_lib::dpapi {

enum class DpapiExitCode : int {
  Ok = 0,
  CallFailed = 1,
  Usage = 2,
  IoFailure = 3,
};

// Largest input accepted ("4 Mio"); holding one byte more is how an oversized input is
// recognised.
inline constexpr std::size_t MAX_INPUT_BYTES = 4 * 1024 * 1024;

inline constexpr std::string_view USAGE_MESSAGE =
    "usage : kalvo-dpapi protect|unprotect (les données passent par l'entrée standard)\n";
inline constexpr std::string_view READ_FAILURE_MESSAGE =
    "kalvo-dpapi : lecture de l'entrée standard impossible\n";
inline constexpr std::string_view TOO_LARGE_MESSAGE =
    "kalvo-dpapi : entrée trop volumineuse (4 Mio au plus)\n";
inline constexpr std::string_view WRITE_FAILURE_MESSAGE =
    "kalvo-dpapi : écriture de la sortie standard impossible\n";
inline constexpr std::string_view OUT_OF_MEMORY_MESSAGE = "kalvo-dpapi : mémoire insuffisante\n";

// "kalvo-dpapi : <call> a échoué (code Win32 0x<8 upper-case hex digits>)\n".
[[nodiscard]] std::string failure_line(std::string_view call_name, std::uint32_t code);

}  // namespace kalvo_lib::dpapi
