#include "platform/file_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A writable mapping makes its file at the size asked for, over whatever was there; what is written
// through the view is in the file once the view is gone, pages taken out of the process's memory
// on the way included, and the file is free to be hashed, renamed and erased.
TEST_F(FileMappingTest, AWritableMappingWritesItsFileInPlace) {
  const std::string content = testsupport::NoiseBytes(5 * 65536 + 123, 2);
  Write("out.bin", "a longer file that was here before and is replaced whole");
  {
    auto out = WritableFileMapping::Create(dir() / "out.bin", content.size());
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), content.size());
    const auto bytes = out->bytes();
    std::copy(content.begin(), content.begin() + 200000, bytes.begin());
    out->Evict(200000);  // the written part leaves the process; the rest is written after
    std::copy(content.begin() + 200000, content.end(), bytes.begin() + 200000);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 70000), content.substr(0, 70000));  // read back in
    WritableFileMapping moved = std::move(*out);
    EXPECT_EQ(out->size(), 0u);
  }
  EXPECT_TRUE(Read("out.bin") == content);
  ASSERT_TRUE(RenameReplacing(dir() / "out.bin", dir() / "kept.bin"));
  EXPECT_TRUE(EraseFile(dir() / "kept.bin"));

  Write("empty.bin", "not empty yet");
  auto empty = WritableFileMapping::Create(dir() / "empty.bin", 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(Read("empty.bin"), "");
  EXPECT_FALSE(WritableFileMapping::Create(dir() / "missing" / "out.bin", 10).has_value());
}

}  // namespace
