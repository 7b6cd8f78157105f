#pragma once
// Owning wrappers for the kernel and allocator handles that the program holds.
// Logic code never closes or frees these itself.

#include <windows.h>

#include <utility>

namespace kbase {

// One owner per handle kind; Traits gives the empty value, the validity test and the release.
template <typename Traits>
class UniqueResource {
 public:
  using value_type = typename Traits::value_type;

  UniqueResource() noexcept = default;
  explicit UniqueResource(value_type value) noexcept : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  [[nodiscard]] value_type get() const noexcept { return value_; }
  [[nodiscard]] bool valid() const noexcept { return Traits::valid(value_); }
  explicit operator bool() const noexcept { return valid(); }

  [[nodiscard]] value_type release() noexcept { return std::exchange(value_, Traits::empty()); }
  void reset(value_type value = Traits::empty()) noexcept {
    value_type old = std::exchange(value_, value);
    if (Traits::valid(old)) Traits::close(old);
  }
  // For out-parameters of system calls: releases the current value first.
  [[nodiscard]] value_type* put() noexcept {
    reset();
    return &value_;
  }

 private:
  value_type value_ = Traits::empty();
};

struct KernelHandleTraits {
  using value_type = HANDLE;
  static HANDLE empty() noexcept { return nullptr; }
  // Both null and INVALID_HANDLE_VALUE mean "no handle" for the calls we make.
  static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct RegKeyTraits {
  using value_type = HKEY;
  static HKEY empty() noexcept { return nullptr; }
  static bool valid(HKEY h) noexcept { return h != nullptr; }
  static void close(HKEY h) noexcept { ::RegCloseKey(h); }
};
using UniqueRegKey = UniqueResource<RegKeyTraits>;

struct FindHandleTraits {
  using value_type = HANDLE;
  static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { ::FindClose(h); }
};
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

// Memory that a system call allocated with LocalAlloc (security descriptors, DPAPI blobs, ...).
template <typename T>
struct LocalMemTraits {
  using value_type = T*;
  static T* empty() noexcept { return nullptr; }
  static bool valid(T* p) noexcept { return p != nullptr; }
  static void close(T* p) noexcept { ::LocalFree(reinterpret_cast<HLOCAL>(p)); }
};
template <typename T>
using UniqueLocal = UniqueResource<LocalMemTraits<T>>;

// Memory that a shell or COM call allocated with CoTaskMemAlloc (known-folder paths, ...).
template <typename T>
struct CoTaskMemTraits {
  using value_type = T*;
  static T* empty() noexcept { return nullptr; }
  static bool valid(T* p) noexcept { return p != nullptr; }
  static void close(T* p) noexcept;
};
template <typename T>
using UniqueCoTaskMem = UniqueResource<CoTaskMemTraits<T>>;

}  // namespace kbase

#include <combaseapi.h>

template <typename T>
void kbase::CoTaskMemTraits<T>::close(T* p) noexcept {
  ::CoTaskMemFree(p);
}
