#include "messages.h"

namespace kalvo_lib::dpapi {

std::string failure_line(std::string_view call_name, std::uint32_t code) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string line = "kalvo-dpapi : ";
  line.append(call_name);
  line.append(" a échoué (code Win32 0x");
  for (int shift = 28; shift >= 0; shift -= 4) line.push_back(digits[(code >> shift) & 0xF]);
  line.append(")\n");
  return line;
}

}  // namespace kalvo_lib::dpapi
