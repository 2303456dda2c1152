#include "platform/file_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/sandbox.h"

namespace {

using namespace platform;

class FileMappingTest : public testsupport::Sandbox {};

std::string Text(const FileMapping& mapping) {
  const auto bytes = mapping.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST_F(FileMappingTest, MapsTheWholeFileUnderAnyName) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain.bin", testsupport::NoiseBytes(3 * 65536 + 17, 1)},  // spans several pages, ends inside one
      {"新/檔案.bin", std::string("a\0b\r\n", 5)},
      {"empty.bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(PathFromUtf8(c.name), c.bytes);
    const auto mapping = FileMapping::Open(dir() / PathFromUtf8(c.name));
    ASSERT_TRUE(mapping.has_value());
    EXPECT_EQ(mapping->size(), c.bytes.size());
    EXPECT_EQ(Text(*mapping), c.bytes);
  }
}

TEST_F(FileMappingTest, RefusesWhatIsNotAFile) {
  ASSERT_TRUE(MakeDirectory(dir() / "folder"));
  EXPECT_FALSE(FileMapping::Open(dir() / "folder").has_value());
  EXPECT_FALSE(FileMapping::Open(dir() / "missing.bin").has_value());
}

// A view left behind would keep the file from being replaced or deleted on Windows: once the last
// owner of a mapping is gone, the apply stage can rename over the file it mapped.
TEST_F(FileMappingTest, ReleasedMappingLeavesTheFileFreeToReplaceAndErase) {
  const Path base = Write("base.bin", "old");
  const Path next = Write("next.bin", "new");
  {
    auto first = FileMapping::Open(base);
    ASSERT_TRUE(first.has_value());
    FileMapping moved = std::move(*first);
    EXPECT_EQ(first->size(), 0u);
    EXPECT_EQ(Text(moved), "old");
    auto other = FileMapping::Open(next);
    ASSERT_TRUE(other.has_value());
    moved = std::move(*other);  // releases the view of base.bin
    EXPECT_EQ(Text(moved), "new");
  }
  ASSERT_TRUE(RenameReplacing(next, base));
  EXPECT_EQ(Read("base.bin"), "new");
  EXPECT_TRUE(EraseFile(base));
}

}  // namespace
