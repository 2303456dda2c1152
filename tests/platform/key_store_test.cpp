/*
 * Tests that KeyStore creates keys and keeps string values exactly across reopens. The fixture
 * gives each test its own root: on Windows a registry key under HKEY_CURRENT_USER named after the
 * sandbox folder, removed in TearDown; on Linux XDG_CONFIG_HOME points at the sandbox, and
 * KeyExists looks for the key's .ini file under autopatch/registry. On Linux, a further test
 * checks which names and values the file store refuses, and that a name with "..\\.." still lands
 * inside.
 */
#include "platform/key_store.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>

#include "platform/path_text.h"
#include "platform/text.h"
#include "support/linux_only.h"
#include "support/sandbox.h"

namespace {

using platform::KeyStore;

// On Linux each test has a store of its own below its folder. On Windows the store is the
// registry, one for every process: each test uses a key of its own and removes it afterwards.
class KeyStoreTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
#ifdef _WIN32
    root_ = u"Software\\AutopatchTest\\" + platform::PathToWide(dir().filename());
#else
    testsupport::SetEnvironment("XDG_CONFIG_HOME", dir());
    root_ = u"Software";
#endif
  }
#ifdef _WIN32
  void TearDown() override {
    // Copying each char16_t into a wchar_t works because wchar_t holds UTF-16 on Windows.
    const std::wstring key(root_.begin(), root_.end());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    Sandbox::TearDown();
  }
#endif

  // The backslash is the registry separator; for example, Key(u"Melodane") on Linux gives
  // "Software\\Melodane", which KeyExists looks for as Software/Melodane.ini.
  std::u16string Key(std::u16string_view name) const { return root_ + u"\\" + std::u16string(name); }

  bool KeyExists(std::u16string_view name) const {
#ifdef _WIN32
    const std::u16string full = Key(name);
    const std::wstring key(full.begin(), full.end());
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    ::RegCloseKey(handle);
    return true;
#else
    // The name is taken relative to Software, which matches root_ on Linux.
    return Exists(platform::PathFromUtf8("autopatch/registry/Software/" + platform::WideToUtf8(name) + ".ini"));
#endif
  }

 private:
  std::u16string root_;
};

TEST_F(KeyStoreTest, OpeningCreatesTheKeyWithNoValues) {
  KeyStore key = KeyStore::OpenOrCreate(Key(u"Melodane"));
  EXPECT_TRUE(KeyExists(u"Melodane"));
  EXPECT_FALSE(key.GetString(u"Version"));
}

TEST_F(KeyStoreTest, ValuesSurviveAReopenExactly) {
  // Empty, padded, quoted and non-ASCII values with "=" must come back unchanged, so the store may
  // neither trim nor unquote.
  const std::u16string values[] = {u"1.0.2", u"", u"  padded  ", u"\"quoted\"", u"电信一区 = 精英"};
  for (const std::u16string& value : values) {
    ASSERT_TRUE(KeyStore::OpenOrCreate(Key(u"Melodane")).SetString(u"Version", value));
    EXPECT_EQ(KeyStore::OpenOrCreate(Key(u"Melodane")).GetString(u"Version"), value);
  }
  // Another key sees none of the values written under Melodane.
  EXPECT_FALSE(KeyStore::OpenOrCreate(Key(u"Other")).GetString(u"Version"));
}

#ifdef _WIN32
LINUX_ONLY_TEST_F(KeyStoreTest, RefusesWhatTheStoreCannotHoldAndStaysInside,
                  "the limits of the file that stands in for the registry; the registry holds these names")

// The registry holds what the file standing in for it elsewhere refuses: names with "=", the
// key's unnamed value, values of several lines.
TEST_F(KeyStoreTest, TheRegistryHoldsWhatTheFileStoreRefuses) {
  KeyStore key = KeyStore::OpenOrCreate(Key(u"Melodane"));
  const std::pair<std::u16string, std::u16string> values[] = {
      {u"a=b", u"x"}, {u"", u"unnamed"}, {u"Version", u"two\nlines"}};
  for (const auto& [name, value] : values) {
    ASSERT_TRUE(key.SetString(name, value)) << platform::WideToUtf8(name);
    EXPECT_EQ(KeyStore::OpenOrCreate(Key(u"Melodane")).GetString(name), value) << platform::WideToUtf8(name);
  }
}
#else
TEST_F(KeyStoreTest, RefusesWhatTheStoreCannotHoldAndStaysInside) {
  // The leading "..\\.." climbs no higher than the store, so the key still ends up as
  // Software/Melodane.ini.
  KeyStore key = KeyStore::OpenOrCreate(u"..\\..\\Software\\Melodane");
  EXPECT_TRUE(Exists("autopatch/registry/Software/Melodane.ini"));
  // Names with "=", values of several lines, and the empty name each make SetString return false.
  EXPECT_FALSE(key.SetString(u"a=b", u"x"));
  EXPECT_FALSE(key.SetString(u"Version", u"two\nlines"));
  EXPECT_FALSE(key.SetString(u"", u"x"));
}
#endif

}  // namespace
