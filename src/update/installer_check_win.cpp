// Win32 side of the installer check: canonical paths, the open handle and its digest.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "base/sha256.h"
#include "shell/launch_log.h"
#include "base/text.h"
#include "update/installer_check.h"
#include "update/update_reasons.h"

namespace kalvo_lib::update {
namespace {

std::optional<std::wstring> final_path_of(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.assign(n, L'\0');  // n is the size needed, terminating zero included
  }
  return std::nullopt;
}

struct BcryptHashOwner {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~BcryptHashOwner() {
    if (h) ::BCryptDestroyHash(h);
  }
};

// Volume serial number and file id: what tells two files apart, whatever their names.
std::optional<FILE_ID_INFO> file_identity(HANDLE file) {
  FILE_ID_INFO id{};
  if (!::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) return std::nullopt;
  return id;
}

}  // namespace

bool names_verified_file(const std::filesystem::path& path, HANDLE verified) {
  if (path.native().find(L'\0') != std::wstring::npos) return false;
  // No access rights asked: the verified handle lets other openers only read.
  kbase::UniqueHandle named(::CreateFileW(path.c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
  if (!named) return false;
  const auto a = file_identity(named.get());
  const auto b = file_identity(verified);
  return a && b && a->VolumeSerialNumber == b->VolumeSerialNumber &&
         std::memcmp(&a->FileId, &b->FileId, sizeof a->FileId) == 0;
}

std::optional<std::wstring> canonical_path(const std::filesystem::path& path) {
  // A name with a NUL in it names no file: the system would see only the part before it.
  if (path.native().find(L'\0') != std::wstring::npos) return std::nullopt;
  // No access rights asked: only the name is wanted. Backup semantics let folders open.
  kbase::UniqueHandle h(::CreateFileW(path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  return final_path_of(h.get());
}

std::optional<std::string> sha256_of_file(HANDLE file, std::vector<std::uint8_t>& buffer) {
  BcryptHashOwner hash;
  if (!BCRYPT_SUCCESS(
          ::BCryptCreateHash(kbase::SHA256_ALGORITHM, &hash.h, nullptr, 0, nullptr, 0, 0)))
    return std::nullopt;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return std::nullopt;
    if (got == 0) break;
    if (!BCRYPT_SUCCESS(::BCryptHashData(hash.h, buffer.data(), got, 0))) return std::nullopt;
  }
  std::uint8_t digest[32];
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash.h, digest, sizeof digest, 0))) return std::nullopt;
  return digest_hex(digest);
}

kbase::Result<VerifiedInstaller> verify_installer(const UpdateMarker& marker,
                                                  const std::filesystem::path& downloads) {
  const std::wstring chemin =
      kbase::utf16_lossy(marker.chemin);  // the marker's text is valid UTF-8
  if (!is_absolute_windows_path(chemin)) return refuse(REASON_RELATIVE_PATH);

  const auto folder = canonical_path(downloads);
  if (!folder) return refuse(REASON_NO_DOWNLOADS);
  const auto installer = canonical_path(std::filesystem::path(chemin));
  if (!installer) return refuse(REASON_NO_INSTALLER);
  if (!is_direct_child(*folder, *installer)) return refuse(REASON_OUTSIDE_DOWNLOADS);

  if (auto refusal = installer_name_refusal(path_components(*installer).back()))
    return refuse(*refusal);

  // Readers may share the file; no one may write, rename or delete it while this handle
  // is open, so the file that is started later is the file verified here.
  kbase::UniqueHandle file(::CreateFileW(installer->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  if (!file) return refuse(REASON_INSTALLER_UNREADABLE);
  // The name was checked before the open; the file opened must still be the one it named.
  const auto opened = final_path_of(file.get());
  if (!opened) return refuse(REASON_INSTALLER_UNREADABLE);
  if (*opened != *installer) return refuse(REASON_OUTSIDE_DOWNLOADS);

  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      !::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard)) {
    return refuse(REASON_INSTALLER_UNREADABLE);
  }
  if (is_not_a_file(tag.FileAttributes, tag.ReparseTag)) return refuse(REASON_NOT_A_FILE);
  // Compared before any byte is read: a file of the wrong size is never hashed.
  if (standard.EndOfFile.QuadPart < 0 ||
      static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) != marker.octets) {
    return refuse(REASON_SIZE_MISMATCH);
  }

  std::vector<std::uint8_t> buffer = new_hash_buffer();
  const auto digest = sha256_of_file(file.get(), buffer);
  if (!digest) return refuse(REASON_INSTALLER_UNREADABLE);
  if (*digest != marker.sha256) return refuse(REASON_DIGEST_MISMATCH);

  return VerifiedInstaller{shell::strip_verbatim_prefix(std::filesystem::path(*installer)),
                           std::move(file)};
}

}  // namespace kalvo_lib::update
