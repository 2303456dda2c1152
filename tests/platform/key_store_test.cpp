#include "platform/key_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/path_text.h"
#include "support/sandbox.h"

namespace {

using platform::KeyStore;

class KeyStoreTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    setenv("XDG_CONFIG_HOME", platform::PathToUtf8(dir()).c_str(), 1);
  }
};

TEST_F(KeyStoreTest, OpeningCreatesTheKeyWithNoValues) {
  KeyStore key = KeyStore::OpenOrCreate(u"Software\\Melodane");
  EXPECT_TRUE(Exists("autopatch/registry/Software/Melodane.ini"));
  EXPECT_FALSE(key.GetString(u"Version"));
}

TEST_F(KeyStoreTest, ValuesSurviveAReopenExactly) {
  const std::u16string values[] = {u"1.0.2", u"", u"  padded  ", u"\"quoted\"", u"电信一区 = 精英"};
  for (const std::u16string& value : values) {
    ASSERT_TRUE(KeyStore::OpenOrCreate(u"Software\\Melodane").SetString(u"Version", value));
    EXPECT_EQ(KeyStore::OpenOrCreate(u"Software\\Melodane").GetString(u"Version"), value);
  }
  EXPECT_FALSE(KeyStore::OpenOrCreate(u"Software\\Other").GetString(u"Version"));
}

TEST_F(KeyStoreTest, RefusesWhatTheStoreCannotHoldAndStaysInside) {
  KeyStore key = KeyStore::OpenOrCreate(u"..\\..\\Software\\Melodane");
  EXPECT_TRUE(Exists("autopatch/registry/Software/Melodane.ini"));
  EXPECT_FALSE(key.SetString(u"a=b", u"x"));
  EXPECT_FALSE(key.SetString(u"Version", u"two\nlines"));
  EXPECT_FALSE(key.SetString(u"", u"x"));
}

}  // namespace
