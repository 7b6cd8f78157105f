#include "wipe.h"

#include <new>

namespace kalvo_lib::dpapi {

void wipe_bytes(void* buffer, std::size_t count) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
  for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

bool SecretBuffer::allocate(std::size_t size) {
  release_wiped();
  if (size == 0) return false;
  data_ = new (std::nothrow) unsigned char[size];
  if (data_ == nullptr) return false;
  size_ = size;
  return true;
}

void SecretBuffer::release() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

void SecretBuffer::release_wiped() {
  if (data_ == nullptr) return;
  wipe_bytes(data_, size_);
  release();
}

}  // namespace kalvo_lib::dpapi
