#include "launcher/machine_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "base/win_handle.h"

using namespace kalvo_lib::launcher;

namespace {

const wchar_t* const TEST_KEY = L"SOFTWARE\\KalvoLauncherTest";

void set_value(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS)
      << name;
}

void set_text(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
  set_value(key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Values written under HKLM for one test and removed after it: a value left in the
// machine environment would reach every later process of the prefix.
class MachineValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEST_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, key_.put(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    key_.reset();
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, TEST_KEY);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, TEST_KEY);
  }
  kbase::UniqueRegKey key_;
};

}  // namespace

TEST_F(MachineValues, ReadsStringValuesUnexpandedAndNothingElse) {
  set_text(key_.get(), L"plain", REG_SZ, L"C:\\Outils");
  set_text(key_.get(), L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\certs");
  const DWORD number = 42;
  set_value(key_.get(), L"number", REG_DWORD, &number, sizeof number);
  set_text(key_.get(), L"empty", REG_SZ, L"");
  set_value(key_.get(), L"no-data", REG_SZ, nullptr, 0);
  set_text(key_.get(), L"unicode", REG_SZ, L"été \U0001F600");
  set_text(key_.get(), L"lone", REG_SZ, std::wstring(L"a") + wchar_t(0xD800) + L"b");
  const std::wstring embedded(L"abc\0def", 8);
  set_value(key_.get(), L"embedded", REG_SZ, embedded.data(),
            static_cast<DWORD>(embedded.size() * sizeof(wchar_t)));
  set_text(key_.get(), L"fits", REG_SZ,
           std::wstring(2047, L'f'));  // 4096 bytes with its terminator
  set_text(key_.get(), L"too-long", REG_SZ, std::wstring(2048, L'l'));  // 4098 bytes

  const std::string key = "SOFTWARE\\KalvoLauncherTest";
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"plain", "C:\\Outils"},
      {"expand", "%SystemRoot%\\certs"},
      {"number", std::nullopt},
      {"empty", ""},
      {"no-data", ""},
      {"unicode", "été \U0001F600"},
      {"lone", std::nullopt},
      {"embedded", "abc"},
      {"fits", std::string(2047, 'f')},
      {"too-long", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(read_machine_string(key, name), expected) << name;
  }
  EXPECT_EQ(read_machine_string("SOFTWARE\\KalvoLauncherTest\\absent", "plain"), std::nullopt);
}

TEST(MachineEnvironment, BoundReadersUseTheirFixedKeys) {
  kbase::UniqueRegKey env;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                            KEY_SET_VALUE, env.put()),
            ERROR_SUCCESS);
  set_text(env.get(), L"KALVO_TEST_PROXY", REG_EXPAND_SZ, L"http://%PROXY%:3128");
  const auto value = read_machine_env("KALVO_TEST_PROXY");
  ::RegDeleteValueW(env.get(), L"KALVO_TEST_PROXY");
  EXPECT_EQ(value, "http://%PROXY%:3128");
  EXPECT_EQ(read_machine_env("KALVO_TEST_PROXY"), std::nullopt);
  EXPECT_EQ(read_current_version("ProgramFilesDir"), "C:\\Program Files");
}
