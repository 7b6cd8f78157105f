#pragma once
// Verification of the downloaded installer against the update marker: place, name, kind,
// size and SHA-256, all checked on one handle that keeps the file from changing.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/win_handle.h"
#include "update/update_marker.h"

namespace kalvo_lib::update {

inline constexpr std::size_t HASH_CHUNK_BYTES = 1048576;

// The installer as verified: its canonical path without "\\?\", and the handle that was
// checked, open for reading with sharing limited to other readers.
struct VerifiedInstaller {
  std::filesystem::path installer;
  kbase::UniqueHandle installer_file;
};

// Checks the marker's installer against the Downloads folder; the error is one of the
// reason texts of the hand-off.
[[nodiscard]] kbase::Result<VerifiedInstaller> verify_installer(
    const UpdateMarker& marker, const std::filesystem::path& downloads);

// A drive letter, or a UNC or device prefix, followed by a root separator.
[[nodiscard]] bool is_absolute_windows_path(std::wstring_view path) noexcept;

// At least 15 bytes, "KALVO-" or "KALVO_" at the start and "SETUP.EXE" at the end, ASCII
// letters compared without regard to case.
[[nodiscard]] bool is_installer_name(std::string_view name) noexcept;

// The refusal reason for the installer's file name as the file system spells it (not
// valid Unicode, or not an installer's name); absent when the name passes.
[[nodiscard]] std::optional<std::string_view> installer_name_refusal(std::wstring_view name);

// A folder, or a reparse point whose tag is a name surrogate (symbolic link, junction).
[[nodiscard]] bool is_not_a_file(DWORD attributes, DWORD reparse_tag) noexcept;

// The components of a path, split at "\" and "/" (empty ones dropped).
[[nodiscard]] std::vector<std::wstring_view> path_components(std::wstring_view path);

// True when `child` lies directly in `folder`: same components, one more at the end.
[[nodiscard]] bool is_direct_child(std::wstring_view folder, std::wstring_view child);

// A zero-filled buffer of HASH_CHUNK_BYTES, one per verification.
[[nodiscard]] std::vector<std::uint8_t> new_hash_buffer();

// 64 lower-case hexadecimal digits of a 32-byte digest.
[[nodiscard]] std::string digest_hex(std::span<const std::uint8_t> digest);

// SHA-256 of everything from the handle's current position to the end, read in chunks
// of the buffer's size. Absent on a read or digest error.
[[nodiscard]] std::optional<std::string> sha256_of_file(HANDLE file,
                                                        std::vector<std::uint8_t>& buffer);

// True when the path names the very file open in `verified` (same volume and file id).
// A folder renamed after the check could put another file of that name in its place.
[[nodiscard]] bool names_verified_file(const std::filesystem::path& path, HANDLE verified);

// The final path of an existing file or folder, links followed, in its "\\?\" form.
[[nodiscard]] std::optional<std::wstring> canonical_path(const std::filesystem::path& path);

}  // namespace kalvo_lib::update
