#include "net/download_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/text.h"

namespace net {
namespace {

TEST(DownloadRecord, EncodesTheFileLayoutLittleEndian) {
  DownloadRecord record;
  record.bytesDone = 0x01020304;
  record.totalSize = 0x0A0B0C0D;
  record.finished = 1;
  record.active = 1;
  record.SetPath(u"C:\\g\\\u65B0.p");
  const auto bytes = EncodeRecord(record);
  ASSERT_EQ(bytes.size(), 528u);
  const std::uint8_t head[] = {4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1, 1, 'C', 0, ':', 0, '\\', 0};
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);
  EXPECT_EQ(bytes[10 + 2 * 5], 0xB0);  // U+65B0, low byte first
  EXPECT_EQ(bytes[10 + 2 * 5 + 1], 0x65);
  EXPECT_EQ(bytes[10 + 2 * 8], 0);     // zero-terminated, zero-filled
  EXPECT_EQ(bytes[527], 0);

  const DownloadRecord back = DecodeRecord(bytes.data());
  EXPECT_EQ(back.bytesDone, record.bytesDone);
  EXPECT_EQ(back.totalSize, record.totalSize);
  EXPECT_EQ(back.Path(), record.Path());

  // The count alone, as it is rewritten in place, is the record's first four bytes.
  const auto count = EncodeBytesDone(record.bytesDone);
  EXPECT_EQ(std::memcmp(count.data(), bytes.data(), count.size()), 0);
}

// Only a record that matches in every other field may have its slot brought up to date by the count.
TEST(DownloadRecord, DiffersOnlyInBytesDoneComparesEveryOtherField) {
  DownloadRecord base;
  base.bytesDone = 10;
  base.totalSize = 100;
  base.active = 1;
  base.SetPath(u"/g/a.p");
  DownloadRecord counted = base;
  counted.bytesDone = 20;
  EXPECT_TRUE(DiffersOnlyInBytesDone(base, counted));
  const std::pair<const char*, void (*)(DownloadRecord&)> changes[] = {
      {"total", [](DownloadRecord& r) { r.totalSize = 101; }},
      {"finished", [](DownloadRecord& r) { r.finished = 1; }},
      {"active", [](DownloadRecord& r) { r.active = 0; }},
      {"path", [](DownloadRecord& r) { r.SetPath(u"/g/b.p"); }},
      {"path's tail", [](DownloadRecord& r) { r.path[kRecordPathChars - 1] = u'x'; }},
  };
  for (const auto& [name, change] : changes) {
    DownloadRecord other = base;
    change(other);
    EXPECT_FALSE(DiffersOnlyInBytesDone(base, other)) << name;
  }
}

TEST(DownloadRecord, LongPathIsCutAndStaysTerminated) {
  DownloadRecord record;
  record.SetPath(std::u16string(400, u'x'));
  EXPECT_EQ(record.Path().size(), kRecordPathChars - 1);
  record.SetPath(u"short");
  EXPECT_EQ(record.Path(), u"short");  // the earlier, longer text is gone
}

TEST(DownloadRecordTable, KeysByTheNameAfterTheLastSeparator) {
  EXPECT_EQ(RecordKey(u"C:\\game\\data\\a.zip.p"), u"a.zip.p");
  EXPECT_EQ(RecordKey(u"/game/data/a.zip.p"), u"a.zip.p");
  EXPECT_EQ(RecordKey(u"a.zip.p"), u"a.zip.p");

  DownloadRecordTable table;
  EXPECT_TRUE(table.Empty());
  DownloadRecord first;
  first.SetPath(u"/game/a.zip.p");
  first.bytesDone = 1;
  table.Store(first);
  DownloadRecord second = first;
  second.bytesDone = 2;
  table.Store(second);  // the same key replaces
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(table.Find(u"a.zip.p")->bytesDone, 2u);
  EXPECT_FALSE(table.Find(u"A.ZIP.P"));  // code-unit order, no case folding
  table.Clear();
  EXPECT_TRUE(table.Empty());
}

// The path a record keeps: the whole path while it fits, else the path below the start directory,
// else none; what a record keeps leads back to the same file. Paths are kept in the system's own
// form: with their drive and with "\" between names on Windows.
TEST(DownloadRecordPath, WholeWhileItFitsThenRelativeThenNone) {
#ifdef _WIN32
  const std::u16string drive = u"C:";
#else
  const std::u16string drive;
#endif
  const auto native = [](std::u16string_view path) {
    return platform::PathToWide(platform::PathFromWide(path).make_preferred());
  };
  const auto normal = [](const platform::Path& path) { return std::filesystem::absolute(path).lexically_normal(); };
  TransferContext context;
  const std::u16string start = drive + u"/g/" + std::u16string(250, u's');
  context.startDirectory = platform::PathFromWide(start);
  const std::u16string deep = std::u16string(250, u'd') + u"/" + std::u16string(10, u'f') + u".p";
  struct Case {
    std::u16string local;
    std::optional<std::u16string> kept;
  };
  // drive + "/a/" + fits + ".p": the longest kept whole
  const std::u16string fits(kRecordPathMaxChars - drive.size() - 5, u'x');
  const Case cases[] = {
      {drive + u"/a/" + fits + u".p", native(drive + u"/a/" + fits + u".p")},
      {drive + u"/a/" + fits + u"y.p", std::nullopt},         // one more, and outside the start directory
      {start + u"/bin/big.dat.p", native(u"bin/big.dat.p")},  // too long whole: kept below the start directory
      {start + u"/" + deep, std::nullopt},                    // too long even so: no record
      {start + u"/../other/a.p", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string trace = platform::WideToUtf8(c.local);
    EXPECT_EQ(context.RecordPathOf(c.local), c.kept) << trace;
    if (!c.kept) continue;
    EXPECT_LE(c.kept->size(), kRecordPathMaxChars) << trace;
    DownloadRecord record;
    record.SetPath(*c.kept);
    EXPECT_EQ(record.Path(), *c.kept) << trace;  // kept uncut
    EXPECT_EQ(normal(context.FileOfRecord(record.Path())), normal(platform::PathFromWide(c.local))) << trace;
  }
  EXPECT_EQ(context.FileOfRecord(u""), platform::Path());
}

}  // namespace
}  // namespace net
