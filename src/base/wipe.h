#pragma once
// Overwriting a secret's memory before it is released, in a way the compiler keeps.

#include <windows.h>

#include <string>

namespace kbase {

template <class Char>
void wipe(std::basic_string<Char>& text) noexcept {
  ::SecureZeroMemory(text.data(), text.size() * sizeof(Char));
}

}  // namespace kbase
