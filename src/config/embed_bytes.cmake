# Included with IN, OUT and SYMBOL set (or run with -D... -P embed_bytes.cmake).
# Writes the file's bytes as a constant array of namespace kalvo_lib::config.
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " _bytes "${_bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n#include <cstddef>\n#include <cstdint>\n#include <span>\n\nnamespace kalvo_lib::config {\nnamespace {\nconstexpr std::uint8_t BYTES[${_size}] = {\n  ${_bytes}\n};\n}  // namespace\nextern const std::span<const std::uint8_t> ${SYMBOL};\nconst std::span<const std::uint8_t> ${SYMBOL}{BYTES, sizeof BYTES};\n}  // namespace kalvo_lib::config\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
