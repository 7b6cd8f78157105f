// The program file's resources: icon group, version block, manifest, and the window icon.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/generated_context.h"
#include "framework/window.h"
#include "test_support.h"

namespace {

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

std::span<const std::uint8_t> resource(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC info = ::FindResourceW(module, name, type);
  if (info == nullptr) return {};
  HGLOBAL data = ::LoadResource(module, info);
  return {static_cast<const std::uint8_t*>(::LockResource(data)), ::SizeofResource(module, info)};
}

std::filesystem::path kalvo_exe() { return kalvo_test::exe_dir() / L"kalvo.exe"; }

TEST(IconResource, SevenImagesFrom16To256InOrderTheLargestBeingTheWindowIcon) {
  HMODULE self = ::GetModuleHandleW(nullptr);
  auto group =
      resource(self, RT_GROUP_ICON, MAKEINTRESOURCEW(kalvo_lib::config::APP_ICON_RESOURCE));
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, 2);
  ASSERT_EQ(count, 7);
  ASSERT_EQ(group.size(), 6u + 7u * sizeof(GroupEntry));
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    GroupEntry e;
    std::memcpy(&e, group.data() + 6 + i * sizeof(GroupEntry), sizeof e);
    EXPECT_EQ(e.width == 0 ? 256 : e.width, sizes[i]);
    EXPECT_EQ(e.bit_count, 32);
    EXPECT_EQ(e.id, i + 1);
    // Every image is stored as a PNG, not as a bitmap.
    auto image = resource(self, RT_ICON, MAKEINTRESOURCEW(i + 1));
    static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(image.size(), sizeof png_signature) << sizes[i];
    EXPECT_EQ(std::memcmp(image.data(), png_signature, sizeof png_signature), 0) << sizes[i];
    EXPECT_EQ(image.size(), e.bytes) << sizes[i];
    // Each size loads as itself.
    HICON icon = static_cast<HICON>(
        ::LoadImageW(self, MAKEINTRESOURCEW(kalvo_lib::config::APP_ICON_RESOURCE), IMAGE_ICON,
                     sizes[i], sizes[i], 0));
    ASSERT_NE(icon, nullptr) << sizes[i];
    auto pixels = kalvo_lib::config::icon_to_rgba(icon);
    ::DestroyIcon(icon);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, static_cast<std::uint32_t>(sizes[i]));
  }
  auto largest = resource(self, RT_ICON, MAKEINTRESOURCEW(7));
  ASSERT_EQ(largest.size(), kalvo_lib::config::WINDOW_ICON.size());
  EXPECT_TRUE(std::equal(largest.begin(), largest.end(), kalvo_lib::config::WINDOW_ICON.begin()));
}

TEST(WindowIcon, IsA256PixelRgbaPngWithOnlyItsThreeChunks) {
  const auto png = kalvo_lib::config::WINDOW_ICON;
  ASSERT_GT(png.size(), 33u);
  std::vector<std::string> chunks;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t len =
        (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + len;
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
  auto image = kfw::decode_png(png);
  ASSERT_TRUE(image.ok()) << image.message();
  EXPECT_EQ(image->width, 256u);
  EXPECT_EQ(image->height, 256u);
  EXPECT_EQ(image->rgba[3], 0);  // transparent outside the disc
  EXPECT_TRUE(kfw::WindowIcon::from_rgba(*image).ok());
}

std::wstring version_string(const std::vector<std::uint8_t>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT len = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len))
    return L"<none>";
  return std::wstring(value, len > 0 ? len - 1 : 0);
}

TEST(VersionBlock, SaysKalvo040InBothParts) {
  const std::wstring exe = kalvo_exe().wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000004u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000004u);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u);
  EXPECT_EQ(version_string(block, L"FileDescription"), L"KALVO");
  EXPECT_EQ(version_string(block, L"ProductName"), L"KALVO");
  EXPECT_EQ(version_string(block, L"FileVersion"), L"0.4.0");
  EXPECT_EQ(version_string(block, L"ProductVersion"), L"0.4.0");
  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04b0);
}

TEST(Manifest, AsksForCommonControlsSixAndNothingElse) {
  HMODULE exe = ::LoadLibraryExW(kalvo_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  auto bytes = resource(exe, RT_MANIFEST, MAKEINTRESOURCEW(1));
  const std::string text(bytes.begin(), bytes.end());
  ::FreeLibrary(exe);
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(text.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
  EXPECT_NE(text.find("processorArchitecture=\"*\""), std::string::npos);
  EXPECT_NE(text.find("type=\"win32\""), std::string::npos);
  EXPECT_NE(text.find("language=\"*\""), std::string::npos);
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "supportedOS"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

BOOL CALLBACK note_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
  return TRUE;
}

TEST(Resources, EveryResourceOfTheProgramIsInUsEnglish) {
  HMODULE exe = ::LoadLibraryExW(kalvo_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  const std::pair<LPCWSTR, int> resources[] = {
      {RT_VERSION, 1},
      {RT_MANIFEST, 1},
      {RT_GROUP_ICON, kalvo_lib::config::APP_ICON_RESOURCE},
      {RT_ICON, 1},
      {RT_ICON, 7}};
  for (const auto& [type, id] : resources) {
    std::vector<WORD> languages;
    ::EnumResourceLanguagesW(exe, type, MAKEINTRESOURCEW(id), note_language,
                             reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{1033})
        << reinterpret_cast<std::uintptr_t>(type) << "/" << id;
  }
  ::FreeLibrary(exe);
}

}  // namespace
