// The default window icon: the program's icon resource at the system's icon size.

#include <windows.h>

#include <vector>

#include "config/generated_context.h"
#include "framework/diagnostic.h"

namespace kalvo_lib::config {
namespace {

// GetIconInfo creates both bitmaps for its caller to delete, so the destructor does it on each way
// out of icon_to_rgba. The null checks cover a failed call and a monochrome icon, which has no
// colour bitmap.
struct IconBitmaps {
  ICONINFO info{};
  ~IconBitmaps() {
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  }
};

}  // namespace

std::optional<kfw::Image> icon_to_rgba(void* hicon) {
  IconBitmaps bitmaps;
  if (hicon == nullptr || !::GetIconInfo(static_cast<HICON>(hicon), &bitmaps.info) ||
      bitmaps.info.hbmColor == nullptr)
    return std::nullopt;
  BITMAP bm{};
  if (::GetObjectW(bitmaps.info.hbmColor, sizeof bm, &bm) == 0 || bm.bmWidth <= 0 ||
      bm.bmHeight <= 0)
    return std::nullopt;

  const int w = bm.bmWidth, h = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding, so a 32 x 32 icon takes exactly 4096 bytes.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
  HDC dc = ::GetDC(nullptr);
  const int rows = ::GetDIBits(dc, bitmaps.info.hbmColor, 0, h, bgra.data(), &bi, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, dc);
  // GetDIBits returns the number of rows it copied, 0 on failure; a partial image is refused too.
  if (rows != h) return std::nullopt;

  kfw::Image image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.rgba.resize(bgra.size());
  // GDI stores blue first, so bytes 0 and 2 trade places: {10, 20, 30, 255} becomes {30, 20, 10,
  // 255}.
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    image.rgba[i + 0] = bgra[i + 2];
    image.rgba[i + 1] = bgra[i + 1];
    image.rgba[i + 2] = bgra[i + 0];
    image.rgba[i + 3] = bgra[i + 3];
  }
  return image;
}

std::optional<kfw::Image> load_default_window_icon() {
  const auto [cx, cy] =
      default_icon_size(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
  // Without LR_SHARED the icon belongs to this function, which must destroy it.
  HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                               MAKEINTRESOURCEW(APP_ICON_RESOURCE), IMAGE_ICON, cx,
                                               cy, LR_DEFAULTCOLOR));
  if (icon == nullptr) {
    kfw::log_warning("default window icon: icon resource not loadable");
    return std::nullopt;
  }
  // The pixels are copied out here, so the icon can go before the result is checked.
  auto image = icon_to_rgba(icon);
  ::DestroyIcon(icon);
  if (!image) kfw::log_warning("default window icon: icon pixels not readable");
  return image;
}

}  // namespace kalvo_lib::config
