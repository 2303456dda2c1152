#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace platform {
namespace {

// Names of a game tree that are not ASCII must come back byte for byte, and name the same file as
// the system's own wide form does.
TEST(PathTextTest, NamesRoundTripThroughUtf8AndAgreeWithTheWideForm) {
  for (const std::string name : {"新/檔案.txt", "ui/旧按钮.png", "Data/plain.dat", "电信一区/é ü.ini", ""}) {
    const Path path = PathFromUtf8(name);
    EXPECT_EQ(PathToGenericUtf8(path), name);
    EXPECT_EQ(PathFromUtf8(PathToUtf8(path)), path) << name;
    EXPECT_EQ(path.u16string(), PathFromUtf8(name).u16string());
    EXPECT_EQ(Utf8ToWide(PathToGenericUtf8(path)), path.generic_u16string()) << name;
  }
}

TEST(PathTextTest, JoinedNamesKeepEveryComponent) {
  const Path joined = PathFromUtf8("游戏") / PathFromUtf8("数据") / PathFromUtf8("地图.pak");
  EXPECT_EQ(PathToGenericUtf8(joined), "游戏/数据/地图.pak");
  EXPECT_EQ(PathToUtf8(joined.filename()), "地图.pak");
  EXPECT_EQ(PathToUtf8(joined.parent_path().filename()), "数据");
}

}  // namespace
}  // namespace platform
