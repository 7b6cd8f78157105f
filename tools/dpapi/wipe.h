#pragma once
// Zeroing of buffers that held the data, and the tool's own heap blocks.

#include <cstddef>

namespace kalvo_lib::dpapi {

// Stores zero into each of the first `count` bytes, through a volatile pointer so that
// the compiler cannot drop the stores as dead before the block is released.
void wipe_bytes(void* buffer, std::size_t count);

// One heap block of a fixed size, never grown or moved. Its owner wipes and releases it
// at the points the run calls for; a block still held when the owner goes away is wiped
// whole and released all the same.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  ~SecretBuffer() { release_wiped(); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  // False when the block cannot be obtained (or `size` is 0).
  [[nodiscard]] bool allocate(std::size_t size);
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

  void wipe(std::size_t count) { wipe_bytes(data_, count); }
  void release();

 private:
  void release_wiped();
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kalvo_lib::dpapi
