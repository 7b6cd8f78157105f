// Window icons from RGBA pixels, and PNG decoding.

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <windows.h>

#include <cstring>
#include <limits>

#include "framework/window.h"

namespace kfw {

// Ties the icon handle to a shared block: from_rgba creates it with make_shared, so DestroyIcon
// runs once, when the last reference to the block goes.
struct WindowIcon::Owner {
  HICON icon = nullptr;
  ~Owner() {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
};

// The handle is borrowed: it is valid only while a WindowIcon still holds the owner. An icon
// without an owner gives null.
HICON WindowIcon::get() const noexcept { return owner_ ? owner_->icon : nullptr; }

// Copies the pixels into a 32-bit bitmap, pairs it with a mask and has Windows build the icon from
// the two.
kbase::Result<WindowIcon> WindowIcon::from_rgba(const Image& image) {
  // Widened to 64 bits so that w * h * 4 cannot wrap before it is compared; the largest accepted
  // icon, 4096 by 4096, needs 67108864 bytes.
  const std::uint64_t w = image.width, h = image.height;
  if (w == 0 || h == 0 || w > 4096 || h > 4096 || image.rgba.size() != w * h * 4)
    return kbase::Error{"icon pixels do not match their size"};

  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = static_cast<LONG>(w);
  bi.bV5Height = -static_cast<LONG>(h);  // top-down rows
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  // Read as little-endian 32-bit values, these masks put blue in byte 0, green in 1, red in 2 and
  // alpha in 3, the order that the copy loop writes.
  bi.bV5RedMask = 0x00FF0000;
  bi.bV5GreenMask = 0x0000FF00;
  bi.bV5BlueMask = 0x000000FF;
  bi.bV5AlphaMask = 0xFF000000;

  HDC dc = ::GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP colour =
      ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, dc);
  if (colour == nullptr || bits == nullptr)
    return kbase::system_error("CreateDIBSection", ::GetLastError());
  // Through plain pointers, read once: bytes written through `out` could otherwise alias
  // the vector's own fields, and each pixel would reload them.
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::uint8_t* in = image.rgba.data();
  const std::size_t size = image.rgba.size();
  // Swaps red and blue: the bytes 10 20 30 255 become 30 20 10 255. One flat loop is enough
  // because rows of 4-byte pixels need no padding.
  for (std::size_t i = 0; i < size; i += 4) {
    out[i + 0] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i + 0];
    out[i + 3] = in[i + 3];
  }
  HBITMAP mask = ::CreateBitmap(static_cast<int>(w), static_cast<int>(h), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
  // Saved before the DeleteObject calls, which could change the last error. CreateIconIndirect
  // copies both bitmaps, so they are released here on success too.
  const DWORD err = ::GetLastError();
  ::DeleteObject(colour);
  if (mask != nullptr) ::DeleteObject(mask);
  if (icon == nullptr) return kbase::system_error("CreateIconIndirect", err);
  WindowIcon result;
  result.owner_ = std::make_shared<Owner>();
  result.owner_->icon = icon;
  return result;
}

// The last argument asks stb for 4 channels, so grey or RGB files also come out as RGBA, the
// layout from_rgba expects. `channels` only receives the file's own count.
kbase::Result<Image> decode_png(std::span<const std::uint8_t> png) {
  // stb takes the length as an int; a larger size would be cut by the cast below.
  if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return kbase::Error{"PNG too large"};
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (pixels == nullptr)
    return kbase::Error{std::string("PNG not decodable: ") + stbi_failure_reason()};
  Image image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  // The cast comes first so that the product is computed in size_t rather than int. The pixels are
  // copied because stb's buffer is freed next.
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace kfw
