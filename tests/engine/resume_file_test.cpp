/*
 * Tests PrepareResumeFile(target, context), which works on download.ifo in the context's start
 * directory. The file holds a 4-byte little-endian target header followed by records encoded with
 * net::EncodeRecord. When the header matches the target, each record is checked against its
 * temporary file and revised in memory: its done count, its active flag, and whether the file is
 * kept. When the header does not match, is cut short or the file is missing, the file is reset to
 * the header alone. Records whose path has been cut, or that lie outside the start directory, are
 * dropped without touching any file.
 */
#include "engine/resume_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/path_text.h"
#include "support/sandbox.h"

namespace engine {
namespace {

// Same byte order as the header the code under test writes: the target 0x08070605 below is read
// back as 05 06 07 08.
std::string U32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

class ResumeFile : public testsupport::Sandbox {
 protected:
  // Points the context at the sandbox, so download.ifo and every record path resolve inside it.
  void SetUp() override {
    Sandbox::SetUp();
    context_.startDirectory = dir();
  }

  // The record stores an absolute wide path under the sandbox. Finished defaults to 0 and active
  // to 1, as for a download still under way.
  net::DownloadRecord Record(const std::string& name, std::uint32_t done, std::uint32_t total,
                             std::uint8_t finished = 0, std::uint8_t active = 1) const {
    net::DownloadRecord record;
    record.SetPath(platform::PathToWide(dir() / platform::PathFromUtf8(name)));
    record.bytesDone = done;
    record.totalSize = total;
    record.finished = finished;
    record.active = active;
    return record;
  }

  static std::string Bytes(const net::DownloadRecord& record) {
    const auto encoded = net::EncodeRecord(record);
    return std::string(encoded.begin(), encoded.end());
  }

  net::TransferContext context_;
};

TEST_F(ResumeFile, RevisesEachRecordAgainstItsTemporaryFile) {
  struct Case {
    const char* name;
    std::uint32_t done, total;
    std::uint8_t finished;
    int localBytes;  // -1: no temporary file
    std::uint32_t expectedDone;
    std::uint8_t expectedActive;
    bool expectedFileKept;
  };
  // Traces: 400 of 1000 with no temporary file restarts at 0 and stays active. A record claiming
  // 1000 of 1000 whose file holds 999 bytes also restarts at 0, and its file is deleted. A file of
  // the full 1000 is kept and marked inactive.
  const Case cases[] = {
      {"installed before: temporary file removed", 10, 10, 1, 10, 10, 0, false},
      {"installed before, nothing left", 10, 10, 1, -1, 10, 0, false},
      {"temporary file gone: from the start", 400, 1000, 0, -1, 0, 1, false},
      {"partial: continue", 400, 1000, 0, 400, 400, 1, true},
      {"complete on disk: fetch nothing", 1000, 1000, 0, 1000, 1000, 0, true},
      {"complete by the record, not on disk: again", 1000, 1000, 0, 999, 0, 1, false},
  };
  // The header 7 matches the target passed to PrepareResumeFile, so the records are read rather
  // than discarded.
  std::string file = U32(7);
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(index++) + ".p";
    if (c.localBytes >= 0) Write(platform::PathFromUtf8(name), std::string(static_cast<std::size_t>(c.localBytes), 'x'));
    file += Bytes(Record(name, c.done, c.total, c.finished));
  }
  // Trailing bytes shorter than a record are skipped. The file on disk stays byte for byte as
  // written, because revisions stay in memory.
  Write("download.ifo", file + "a partial record is ignored");

  PrepareResumeFile(7, context_);

  ASSERT_EQ(context_.records.Size(), std::size(cases));
  index = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(index++) + ".p";
    // Records are looked up by the bare relative name, not the full sandbox path.
    const auto record = context_.records.Find(std::u16string(name.begin(), name.end()));
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->bytesDone, c.expectedDone) << c.name;
    EXPECT_EQ(record->active, c.expectedActive) << c.name;
    EXPECT_EQ(record->totalSize, c.total) << c.name;
    EXPECT_EQ(Exists(platform::PathFromUtf8(name)), c.expectedFileKept) << c.name;
  }
  EXPECT_EQ(Read("download.ifo"), file + "a partial record is ignored");  // revised in memory only
}

TEST_F(ResumeFile, ReadOnlyTemporaryFileOfAnInstalledRecordIsRemoved) {
  Write("done.p", "x");
  // Read-only or not, the temporary file of an already installed record is removed.
  platform::SetReadOnly(dir() / "done.p");
  Write("download.ifo", U32(7) + Bytes(Record("done.p", 1, 1, 1)));
  PrepareResumeFile(7, context_);
  EXPECT_FALSE(Exists("done.p"));
}

TEST_F(ResumeFile, NewTargetCutsTheFileToItsHeader) {
  Write("part.p", "xxxx");
  // Header 6 against target 7: the file is cut to the new header, and every record is cleared,
  // including the stale one stored in memory beforehand.
  Write("download.ifo", U32(6) + Bytes(Record("part.p", 4, 10)));
  context_.records.Store(Record("stale.p", 1, 1));

  PrepareResumeFile(7, context_);

  EXPECT_EQ(Read("download.ifo"), U32(7));
  EXPECT_TRUE(context_.records.Empty());
  EXPECT_TRUE(Exists("part.p"));  // the download simply starts over and replaces it
}

TEST_F(ResumeFile, HeaderCutShortIsWrittenAnew) {
  // Two bytes are too short for a header and are replaced by the full 4-byte target.
  Write("download.ifo", std::string("\x07\x00", 2));
  PrepareResumeFile(7, context_);
  EXPECT_EQ(Read("download.ifo"), U32(7));
  EXPECT_TRUE(context_.records.Empty());
}

TEST_F(ResumeFile, MissingFileIsCreatedWithTheTarget) {
  PrepareResumeFile(0x08070605, context_);
  EXPECT_EQ(Read("download.ifo"), std::string("\x05\x06\x07\x08", 4));
  EXPECT_TRUE(context_.records.Empty());
}

TEST_F(ResumeFile, EmptyFileIsLeftAlone) {
  // A file of zero bytes is not rewritten, yet the records in memory are still cleared.
  Write("download.ifo", "");
  context_.records.Store(Record("stale.p", 1, 1));
  PrepareResumeFile(7, context_);
  EXPECT_TRUE(Exists("download.ifo"));
  EXPECT_EQ(Read("download.ifo"), "");
  EXPECT_TRUE(context_.records.Empty());
}

// A temporary path too long for the record is stored cut; cut after "a.zip" it names the
// installed file, which must not be taken for the temporary file and deleted.
TEST_F(ResumeFile, RecordWhosePathFillsTheFieldIsIgnored) {
  // dir/<folder>/a.zip fills the field exactly: 258 characters.
  const std::size_t base = platform::PathToWide(dir()).size() + std::string("//a.zip").size();
  // Sized so that the directory, a separator, the folder, and "/a.zip" take exactly
  // kRecordPathChars - 1 characters.
  ASSERT_LT(base, net::kRecordPathChars - 1);
  std::size_t remaining = net::kRecordPathChars - 1 - base;
  std::string folder;
  // Segments of 199 'd' plus a '/' (200 characters) are added while more than 201 remain. With 450
  // left, two segments use 400, and the last segment is 50 characters.
  for (; remaining > 201; remaining -= 200) folder += std::string(199, 'd') + "/";
  folder += std::string(remaining, 'd');
  const std::string installed = folder + "/a.zip";
  Write(platform::PathFromUtf8(installed), "the installed file of the last version");
  // Appending ".p" overflows the field, so the stored path is cut back to the installed file
  // itself.
  net::DownloadRecord record = Record(installed + ".p", 1000, 1000);
  ASSERT_EQ(record.Path(), platform::PathToWide(dir() / platform::PathFromUtf8(installed)));  // cut to the installed file
  Write("download.ifo", U32(7) + Bytes(record));

  PrepareResumeFile(7, context_);

  // The installed file keeps its contents and the record is dropped instead of acted on.
  EXPECT_EQ(Read(platform::PathFromUtf8(installed)), "the installed file of the last version");
  EXPECT_TRUE(context_.records.Empty());
}

TEST_F(ResumeFile, RecordNamingAFileOutsideTheGameIsIgnored) {
  testsupport::TempDir elsewhere;
  const platform::Path victim = elsewhere.Write("precious.p", "keep me");
  // Marked finished, so inside the game folder its file would be deleted. Pointed at another
  // directory, the file must survive and the record must be dropped.
  net::DownloadRecord record = Record("unused", 7, 7, 1);
  record.SetPath(platform::PathToWide(victim));
  Write("download.ifo", U32(7) + Bytes(record));

  PrepareResumeFile(7, context_);

  EXPECT_TRUE(platform::FileExists(victim));
  EXPECT_TRUE(context_.records.Empty());
}

}  // namespace
}  // namespace engine
